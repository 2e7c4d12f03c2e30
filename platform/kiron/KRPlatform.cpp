// C face of the shared context set-up.
#include "platform/kiron/KRPlatform.h"

#include "platform/foundation/Log.h"
#include "platform/kiron/ErrorReporting.h"
#include "platform/kiron/GPUAccessLock.h"

using kiron::GPUAccessLock;

extern "C" {

// Connects C callers to the context held by the shared GPUAccessLock. A host context must be
// installed before the layer makes its own, since setHostContext refuses a late one; the display
// and context pointers are required, the name is not. The two queries below read the current
// context and cope with there being none.
KRSuccess KRPlatformSetSharedOVGLContext(const KRNativeGLContext* native) {
  return kiron::guarded<KRSuccess>("KRPlatformSetSharedOVGLContext", nullptr, KRFalse, [&] {
    if (!native || !native->display || !native->context) {
      foundation::logMessage("** KRPlatformSetSharedOVGLContext: incomplete native context");
      return KRFalse;
    }
    if (!GPUAccessLock::shared().setHostContext(*native)) {
      foundation::logMessage("** KRPlatformSetSharedOVGLContext: the shared context exists already; not replaced");
      return KRFalse;
    }
    return KRTrue;
  });
}

const KRNativeGLContext* KRPlatformSharedNativeGraphicsContext(void) {
  kiron::GLContext* context = GPUAccessLock::shared().context();
  // Points into the context object itself, so the caller must not free it.
  return context ? &context->native() : nullptr;
}

const char* KRPlatformGLRendererString(void) {
  kiron::GLContext* context = GPUAccessLock::shared().context();
  return context ? context->rendererString().c_str() : "";
}

}  // extern "C"
