// KironCapsDisplayList: the displays this machine has, as the capability
// probe's real provider sees them.
//
// With a usable X server ($DISPLAY) each X screen is a display; otherwise each
// EGL device is one (a headless GPU, or Mesa's software device), and without
// device enumeration the surfaceless platform stands for a single display.
// Every display carries the EGL display that contexts for it are made on, and
// the renderer (the EGL device) behind it. EGL displays are initialised when
// needed and never terminated: a host may be using the same one.
#pragma once

#include <EGL/egl.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/kiron/caps/OpenGLCapsProvider.h"

struct KironCapsDisplay {
  uint32_t displayID = 0;
  EGLDisplay egl = EGL_NO_DISPLAY;
  OpenGLCapsProvider::DisplayBounds bounds;
  OpenGLCapsProvider::DisplayMode mode;
  std::optional<OpenGLCapsProvider::RendererInfo> renderer;
};

class KironCapsDisplayList {
 public:
  // The active displays in a stable order; nullopt when EGL gives none at all.
  static std::optional<std::vector<KironCapsDisplay>> current();

 private:
  static std::optional<std::vector<KironCapsDisplay>> x11Screens();
  static std::optional<std::vector<KironCapsDisplay>> eglDevices();
  static std::optional<std::vector<KironCapsDisplay>> surfacelessDisplay();
};
