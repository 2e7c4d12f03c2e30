/*
 * Builds the display list by trying three sources in turn: X screens, EGL devices, then one
 * surfaceless display. A source that cannot serve returns nullopt, which sends current() to the
 * next; the last one's answer is returned as it is. Each source pairs an EGL display with its
 * renderer and derives the identifier from a text name, so the same names give the same
 * identifiers. X connections are shared by all calls through a mutex-guarded map.
 */
#include "platform/kiron/caps/KironCapsDisplayList.h"

#include <EGL/eglext.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

#include "platform/kiron/caps/KironCapsEGL.h"
#include "platform/kiron/caps/KironCapsIdentifier.h"
#include "platform/kiron/caps/KironCapsRenderer.h"

// Last: Xlib defines short macro names (None, Bool, Status).
#include <X11/Xlib.h>

namespace {

// One X connection per $DISPLAY value, kept open for the life of the process
// because the EGL displays made on it are never terminated.
Display* x11Connection(const std::string& name) {
  static std::mutex mutex;
  static std::map<std::string, Display*> connections;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = connections.find(name);
  // A failed open is stored as null too, so the same name is not tried again in this process.
  if (it == connections.end()) it = connections.emplace(name, XOpenDisplay(name.c_str())).first;
  return it->second;
}

// Gives nullopt when the server lists no format for the depth. Padding counts, so depth 24
// commonly yields 32.
std::optional<int32_t> bitsPerPixelOfDepth(Display* x, int depth) {
  int count = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(x, &count);
  std::optional<int32_t> bits;
  for (int i = 0; i < count; ++i) {
    if (formats[i].depth == depth) bits = formats[i].bits_per_pixel;
  }
  if (formats) XFree(formats);
  return bits;
}

// Makes identifiers unique within one list, keeping the first one as it is.
uint32_t uniqueIdentifier(std::set<uint32_t>& used, const std::string& name, size_t index) {
  uint32_t id = KironCapsIdentifier::of(name);
  if (!used.insert(id).second) {
    // A second entry named "k" at index 1 is hashed as "k#1", so its identifier depends on its
    // place in the list.
    id = KironCapsIdentifier::of(name + "#" + std::to_string(index));
    used.insert(id);
  }
  return id;
}

}  // namespace

std::optional<std::vector<KironCapsDisplay>> KironCapsDisplayList::current() {
  // An empty list counts as no answer, just like nullopt.
  if (auto screens = x11Screens(); screens && !screens->empty()) return screens;
  if (auto devices = eglDevices(); devices && !devices->empty()) return devices;
  return surfacelessDisplay();
}

std::optional<std::vector<KironCapsDisplay>> KironCapsDisplayList::x11Screens() {
  const char* name = std::getenv("DISPLAY");
  const auto& egl = KironCapsEGL::get();
  if (!name || !*name || !egl.getPlatformDisplay) return std::nullopt;
  if (!KironCapsEGL::hasClientExtension("EGL_EXT_platform_x11") &&
      !KironCapsEGL::hasClientExtension("EGL_KHR_platform_x11"))
    return std::nullopt;
  Display* x = x11Connection(name);
  if (!x) return std::nullopt;
  std::vector<KironCapsDisplay> screens;
  std::set<uint32_t> used;
  bool usable = false;
  for (int s = 0; s < ScreenCount(x); ++s) {
    KironCapsDisplay d;
    d.displayID = uniqueIdentifier(used, std::string("x11:") + DisplayString(x) + "." + std::to_string(s), s);
    const EGLint attributes[] = {EGL_PLATFORM_X11_SCREEN_EXT, s, EGL_NONE};
    d.egl = egl.getPlatformDisplay(EGL_PLATFORM_X11_EXT, x, attributes);
    // The short circuit stops these calls after the first success; one working screen is enough to
    // keep the whole list.
    usable = usable || KironCapsEGL::initialize(d.egl);
    d.bounds = {0, 0, double(DisplayWidth(x, s)), double(DisplayHeight(x, s))};
    d.mode.bitsPerPixel = bitsPerPixelOfDepth(x, DefaultDepth(x, s));  // core X gives no refresh rate
    d.renderer = KironCapsRenderer::ofDisplay(d.egl, true);
    screens.push_back(d);
  }
  // With no screen initialised, the X server is no use for EGL, and current() goes on to the
  // devices.
  if (!usable) return std::nullopt;
  return screens;
}

std::optional<std::vector<KironCapsDisplay>> KironCapsDisplayList::eglDevices() {
  const auto& egl = KironCapsEGL::get();
  if (!egl.queryDevices || !egl.getPlatformDisplay) return std::nullopt;
  EGLint count = 0;
  // With no array, the call only reports how many devices there are, which sizes the vector for
  // the second call.
  if (egl.queryDevices(0, nullptr, &count) != EGL_TRUE || count <= 0) return std::nullopt;
  std::vector<EGLDeviceEXT> devices(static_cast<size_t>(count));
  if (egl.queryDevices(count, devices.data(), &count) != EGL_TRUE) return std::nullopt;
  // The second call may write fewer entries than the first one counted, so the unfilled tail is
  // cut off.
  devices.resize(size_t(count));
  std::vector<KironCapsDisplay> displays;
  std::set<uint32_t> used;
  for (size_t i = 0; i < devices.size(); ++i) {
    const std::string key = KironCapsRenderer::deviceKey(devices[i]);
    KironCapsDisplay d;
    // A key keeps the identifier independent of enumeration order. Without one the index stands
    // in, so the device at index 1 is named "egl-device:#1".
    d.displayID = uniqueIdentifier(used, "egl-device:" + (key.empty() ? "#" + std::to_string(i) : key), i);
    d.egl = egl.getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
    d.renderer = KironCapsRenderer::ofDevice(devices[i], false);  // a headless device drives no screen
    displays.push_back(d);
  }
  return displays;
}

std::optional<std::vector<KironCapsDisplay>> KironCapsDisplayList::surfacelessDisplay() {
  const auto& egl = KironCapsEGL::get();
  if (!egl.getPlatformDisplay || !KironCapsEGL::hasClientExtension("EGL_MESA_platform_surfaceless"))
    return std::nullopt;
  KironCapsDisplay d;
  d.displayID = KironCapsIdentifier::of("egl-surfaceless");
  d.egl = egl.getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  // This is the last source, so nullopt here means current() reports no displays at all.
  if (d.egl == EGL_NO_DISPLAY) return std::nullopt;
  d.renderer = KironCapsRenderer::ofDisplay(d.egl, false);
  return std::vector<KironCapsDisplay>{d};
}
