// KironCapsEGL: the EGL extension entry points the capability provider uses,
// looked up once. A missing entry point is null.
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <string_view>

struct KironCapsEGL {
  PFNEGLQUERYDEVICESEXTPROC queryDevices = nullptr;
  PFNEGLQUERYDEVICESTRINGEXTPROC queryDeviceString = nullptr;
  PFNEGLGETPLATFORMDISPLAYEXTPROC getPlatformDisplay = nullptr;
  PFNEGLQUERYDISPLAYATTRIBEXTPROC queryDisplayAttrib = nullptr;

  static const KironCapsEGL& get();
  // True when the blank-separated `extensions` name `name`.
  static bool names(const char* extensions, std::string_view name);
  // Client extension check (EGL_NO_DISPLAY).
  static bool hasClientExtension(std::string_view name);
  // Initialises `display` if needed; EGL counts nothing, so it is never terminated here.
  static bool initialize(EGLDisplay display);
};
