// Host GL context wrapper.
#include "platform/orvkit/OVGLContext.h"

namespace orvkit {

OVGLContext::OVGLContext(void* eglDisplay, void* eglContext, std::string name) : name_(std::move(name)) {
  // The record's text pointer is into name_, which is declared before native_ and so is already
  // built here.
  native_ = KRNativeGLContext{eglDisplay, eglContext, name_.c_str()};
}

bool OVGLContext::installAsSharedContext() const { return KRPlatformSetSharedOVGLContext(&native_) != 0; }

}  // namespace orvkit
