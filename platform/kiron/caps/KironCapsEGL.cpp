/*
 * Finds EGL extension functions and tests for extension names. The first call of get() does the
 * lookups and later calls return that same constant table. hasClientExtension passes EGL's client
 * list to names(), and the answer decides which entry points are looked up.
 */
#include "platform/kiron/caps/KironCapsEGL.h"

namespace {

template <class Fn>
Fn lookup(const char* name) {
  return reinterpret_cast<Fn>(eglGetProcAddress(name));
}

}  // namespace

const KironCapsEGL& KironCapsEGL::get() {
  static const KironCapsEGL egl = [] {
    KironCapsEGL e;
    // eglGetProcAddress may return a non-null pointer for a function that isn't supported, so the
    // extension is checked first and the pointer otherwise stays null.
    if (hasClientExtension("EGL_EXT_device_enumeration") || hasClientExtension("EGL_EXT_device_base")) {
      e.queryDevices = lookup<PFNEGLQUERYDEVICESEXTPROC>("eglQueryDevicesEXT");
    }
    if (hasClientExtension("EGL_EXT_device_query") || hasClientExtension("EGL_EXT_device_base")) {
      e.queryDeviceString = lookup<PFNEGLQUERYDEVICESTRINGEXTPROC>("eglQueryDeviceStringEXT");
      e.queryDisplayAttrib = lookup<PFNEGLQUERYDISPLAYATTRIBEXTPROC>("eglQueryDisplayAttribEXT");
    }
    if (hasClientExtension("EGL_EXT_platform_base")) {
      e.getPlatformDisplay = lookup<PFNEGLGETPLATFORMDISPLAYEXTPROC>("eglGetPlatformDisplayEXT");
    }
    return e;
  }();
  return egl;
}

// Compares whole words, so "EGL_EXT_device_drm" is not found in a list holding just
// "EGL_EXT_device_drm_render_node". A null list names nothing.
bool KironCapsEGL::names(const char* extensions, std::string_view name) {
  if (!extensions) return false;
  std::string_view list(extensions);
  size_t pos = 0;
  while (pos < list.size()) {
    size_t end = list.find(' ', pos);
    if (end == std::string_view::npos) end = list.size();
    if (list.substr(pos, end - pos) == name) return true;
    pos = end + 1;
  }
  return false;
}

bool KironCapsEGL::hasClientExtension(std::string_view name) {
  return names(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), name);
}

bool KironCapsEGL::initialize(EGLDisplay display) {
  if (display == EGL_NO_DISPLAY) return false;
  EGLint major = 0, minor = 0;
  return eglInitialize(display, &major, &minor) == EGL_TRUE;
}
