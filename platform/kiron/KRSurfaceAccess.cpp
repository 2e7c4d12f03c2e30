// C face of the GPU access lock.
#include "platform/kiron/KRSurfaceAccess.h"

#include <cmath>

#include "platform/foundation/Log.h"
#include "platform/kiron/ErrorReporting.h"
#include "platform/kiron/GPUAccessLock.h"
#include "platform/kiron/KRRef.h"

using kiron::GPUAccessLock;

extern "C" {

// The pointer argument is ignored. A timeout comes back as KRFalse, and then no matching end call
// may follow.
KRBool KRSurfaceBeginAccessOnThread(void*) {
  return kiron::guarded<KRBool>("KRSurfaceBeginAccessOnThread", nullptr, KRFalse, [] {
    return GPUAccessLock::shared().begin(kiron::kDefaultAccessTimeout, "KRSurfaceBeginAccessOnThread") ? KRTrue
                                                                                                     : KRFalse;
  });
}

KRBool KRSurfaceBeginAccessOnThreadWithTimeout(double timeoutSeconds, const char* callerText) {
  return kiron::guarded<KRBool>("KRSurfaceBeginAccessOnThreadWithTimeout", nullptr, KRFalse, [&] {
    // NaN is neither negative nor positive, so it would give the wait no meaning; it becomes a
    // zero timeout.
    double timeout = std::isnan(timeoutSeconds) ? 0.0 : timeoutSeconds;
    return GPUAccessLock::shared().begin(std::chrono::duration<double>(timeout), callerText) ? KRTrue : KRFalse;
  });
}

void KRSurfaceEndAccessOnThread(void*) {
  kiron::guardedVoid("KRSurfaceEndAccessOnThread", nullptr, [] {
    // An unmatched end is only logged, since this function has no result through which to report
    // it.
    if (!GPUAccessLock::shared().end())
      foundation::logMessage("** KRSurfaceEndAccessOnThread: the calling thread holds no GPU access");
  });
}

KRBool KRSurfaceThreadHasAccess(void) { return GPUAccessLock::shared().heldByCallingThread() ? KRTrue : KRFalse; }

// Joins the holder's description with this thread's last failure, which is left out when empty.
char* KRSurfaceBuildThreadAccessErrorString(void) {
  return kiron::guarded<char*>("KRSurfaceBuildThreadAccessErrorString", nullptr, nullptr, [] {
    auto& lock = GPUAccessLock::shared();
    std::string text = lock.describeHolder();
    std::string why = lock.lastFailure();
    if (!why.empty()) text += "; last failure on this thread: " + why;
    // The text is a local string, so the caller receives a copy that outlives it.
    return kr_strdup(text.c_str());
  });
}

}  // extern "C"
