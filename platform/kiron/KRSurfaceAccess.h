// KRSurfaceAccess: the GPU access lock of the calling thread.
//
// Every render holds it around its GL work: begin makes the shared OpenGL
// context current on the calling thread (creating it on first use), end lets go.
// Holds nest on one thread; each begin that answered true needs one end.
#pragma once

#include "platform/kiron/KRTypes.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)  // the library's exported interface

// Waits up to 60 seconds; answers whether the calling thread now holds the
// lock. `reserved` is NULL.
KRBool KRSurfaceBeginAccessOnThread(void *reserved);
// Waits up to `timeoutSeconds` (negative: without end); `callerText` names the
// holder in KRSurfaceBuildThreadAccessErrorString (may be NULL).
KRBool KRSurfaceBeginAccessOnThreadWithTimeout(double timeoutSeconds, const char *callerText);
// Lets go of one hold of the calling thread; logs when it holds none.
void KRSurfaceEndAccessOnThread(void *reserved);
// Whether the calling thread holds the lock.
KRBool KRSurfaceThreadHasAccess(void);
// Text on the lock's state for error messages: who holds it, since when, for
// which caller, and why this thread's last begin failed. kr_malloc'd; kr_free it.
char *KRSurfaceBuildThreadAccessErrorString(void);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif
