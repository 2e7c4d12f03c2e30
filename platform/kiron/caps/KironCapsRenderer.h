// KironCapsRenderer: what an EGL device tells about the renderer behind it.
//
// Used by KironCapsDisplayList for each display. A DRM device is an
// accelerated renderer identified by its PCI vendor and device numbers; Mesa's
// software device is not accelerated and, as Mesa itself reports for it, its
// video memory is the machine's memory.
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <optional>
#include <string>

#include "platform/kiron/caps/OpenGLCapsProvider.h"

class KironCapsRenderer {
 public:
  // The renderer of `device`; `fullScreen` when it drives a real screen.
  static OpenGLCapsProvider::RendererInfo ofDevice(EGLDeviceEXT device, bool fullScreen);
  // The renderer behind an EGL display (EGL_EXT_device_query); nullopt when
  // the display can't tell.
  static std::optional<OpenGLCapsProvider::RendererInfo> ofDisplay(EGLDisplay display, bool fullScreen);
  // The device's DRM node path, "software" for Mesa's software device, or "".
  static std::string deviceKey(EGLDeviceEXT device);

 private:
  static std::string sysfsText(const std::string& drmNode, const char* file);
  static uint64_t physicalMemory();
};
