/* CascorCExtensions: functions of this library beyond the plain C interface
 * of CascorC.h, for hosts and tools that need a little more than it offers:
 * UTF-8 paths, property-list descriptions, the program text of any effect,
 * node and pass counts, loading a file into a node, and where the library
 * finds its resources.
 *
 * They follow CascorC.h's rules: handles as there (a handle of the wrong kind
 * counts as null), failures reported into the caller's KRError record (zeroed
 * first, texts freed by the caller with kr_free), a null handle answered with
 * null, false or -1 (a record given with it gets the code of the call's other
 * missing arguments), and no C++ exception leaving a function. */
#pragma once

#include <stdint.h>

#include "cascor/CascorC.h"
#include "platform/kiron/KRError.h"
#include "platform/kiron/KRTypes.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)  // the library's exported interface

/* CascorEffectCreateFromFileAtPath with a NUL-terminated UTF-8 path; the
 * record names CascorEffectCreateFromFileAtPath as the failing function. A
 * null or empty path, or one that is not UTF-8, gives null and reports
 * nothing, as an empty path does there. */
CascorEffectRef CascorEffectCreateFromFileAtUTF8Path(const char *path, KRError *err);

/* CascorEffectWriteToFileAtPath with a NUL-terminated UTF-8 path. A path that
 * is not UTF-8 is reported as an empty one (53001). */
KRSuccess CascorEffectWriteToFileAtUTF8Path(CascorEffectRef effect, const char *path, KRError *err);

/* A new map (the caller destroys it with KRMapDestroy) from property-list
 * bytes (XML, binary or OpenStep text) whose top level is a dictionary, for
 * CascorEffectCreateFromProperties; null, with code 52012 in the record, when
 * the bytes are no such property list. */
KRMapRef CascorMapCreateFromPropertyListData(const void *bytes, uint64_t length, KRError *err);

/* The effect's ARB fragment program text, also for an effect that renders in
 * several passes (whose single program CascorEffectCreateShader refuses); a
 * NUL-terminated UTF-8 copy that the caller frees with kr_free. Null, with
 * code 52202 in the record, for a null handle or when no text is made. */
char *CascorEffectCopyProgramText(CascorEffectRef effect, KRError *err);

/* The number of nodes in the effect's tree (the final output included); -1
 * for a null handle. */
int64_t CascorEffectGetNodeCount(CascorEffectRef effect);

/* The number of passes its render plan has: 1 for an effect of one program,
 * -1 for a null handle or a tree whose passes cannot be planned. */
int64_t CascorEffectGetPassCount(CascorEffectRef effect);

/* Loads the file at `path` (NUL-terminated UTF-8) into the first node named
 * `nodeName` through that node's first file-selector parameter, as the
 * inspector does (a Look-Up Table node reads a table file), then increments
 * the tree's revision so that the next render uses it. False with the
 * node's error in the record (its code and text, for a table the parser's
 * 195001 "Parse error on line ..."), or code 52301 when there is no such node
 * or it has no file parameter. */
KRSuccess CascorEffectLoadFileIntoNodeNamed(CascorEffectRef effect, const char *nodeName, const char *path,
                                            KRError *err);

/* The folder of the library's own resources (node icons and other images
 * found by name): $CASCOR_RESOURCES when set, else share/cascor of the prefix
 * the library is installed in, else the source tree's resources/ for a build
 * that is not installed. A NUL-terminated path owned by the library. */
const char *CascorResourceFolder(void);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif
