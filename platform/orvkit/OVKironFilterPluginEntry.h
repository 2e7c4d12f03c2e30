/* OVKironFilterPluginEntry: the one C function a filter plug-in's shared
 * object exports.
 *
 * The host calls it for every plug-in operation with the operation's name
 * ("init,_su_", "prerender,_su_", "render,_su_", "finish,__"), the input
 * context (the suite of that operation, or NULL), the output context (NULL)
 * and an error record that the host zeroed. The answer is KRTrue when the
 * operation succeeded.
 *
 * Error records: texts that the plug-in puts into the record it is given
 * (kr_malloc'd, as KRErrorSet makes them) belong to the host once the call
 * returns; the host frees them. A record that the plug-in hands to a suite
 * callback (suites_setError) stays the plug-in's: the host copies what it
 * needs. The plug-in's shared object resolves the imaging layer's C
 * functions (KR...) from the host process. */
#pragma once

#include "platform/kiron/KRError.h"
#include "platform/kiron/KRTypes.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)  // the library's exported interface

#define kOVKironFilterPluginEntryPointName "OVKironFilterPluginPerform"

typedef KRSuccess (*OVKironFilterPluginEntryPoint)(const char *operation, void *inCtx, void *outCtx, KRError *error);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif
