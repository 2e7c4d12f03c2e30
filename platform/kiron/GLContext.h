// GLContext: one EGL-made OpenGL compatibility-profile context.
//
// Made either headless (EGL_PLATFORM_SURFACELESS_MESA, its own display) or on a
// host's display sharing the host's context. The GPU access lock makes it
// current on the thread that holds the lock and releases it when the lock is
// let go; nothing else calls makeCurrent. `checkCapabilities` runs once, while
// current, and fails with a clear message when an extension the layer relies on
// is missing.
#pragma once

#include <memory>
#include <string>

#include "platform/kiron/KRPlatform.h"

namespace kiron {

class GLContext {
 public:
  ~GLContext();
  GLContext(const GLContext&) = delete;
  GLContext& operator=(const GLContext&) = delete;

  // Both throw KironError (kKRError_NoGLContext) with the reason on failure.
  static std::unique_ptr<GLContext> createHeadless();
  static std::unique_ptr<GLContext> createSharingWith(const KRNativeGLContext& host);

  bool makeCurrent();
  void releaseCurrent();
  // Throws KironError naming the first missing extension. Must be current.
  void checkCapabilities();

  const KRNativeGLContext& native() const { return native_; }
  const std::string& rendererString() const { return renderer_; }

 private:
  GLContext() = default;
  static std::unique_ptr<GLContext> createOnDisplay(void* display, void* shareContext, bool ownsDisplay,
                                                    const std::string& name);

  void* display_ = nullptr;
  void* context_ = nullptr;
  bool ownsDisplay_ = false;
  std::string name_;
  std::string renderer_;
  KRNativeGLContext native_{};
};

}  // namespace kiron
