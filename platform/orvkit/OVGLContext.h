// OVGLContext: a host's native GL context (EGL display and context), wrapped
// under a name so it can be installed as the context the imaging layer
// shares with (`installAsSharedContext`, which calls
// KRPlatformSetSharedOVGLContext). The wrapper never destroys the host's
// context.
#pragma once

#include <string>

#include "platform/foundation/Object.h"
#include "platform/kiron/KRPlatform.h"

namespace orvkit {

class OVGLContext : public foundation::Object {
 public:
  // From `initWithCGLContext:name:`.
  OVGLContext(void* eglDisplay, void* eglContext, std::string name);
  std::string className() const override { return "OVGLContext"; }

  const KRNativeGLContext& nativeContext() const { return native_; }
  const std::string& name() const { return name_; }
  // False when the imaging layer already made its own context.
  bool installAsSharedContext() const;

 private:
  std::string name_;
  KRNativeGLContext native_{};
};

}  // namespace orvkit
