/*
 * Turns an EGL device into renderer information. ofDisplay gets the device from an initialised
 * display and hands it to ofDevice, which branches on deviceKey: a software or unknown device gets
 * a hashed identifier, while a DRM node is looked up in sysfs. A sysfs value that can't be read
 * ends in a fallback, not in an error for the caller.
 */
#include "platform/kiron/caps/KironCapsRenderer.h"

#include <unistd.h>

#include <fstream>

#include "platform/kiron/caps/KironCapsEGL.h"
#include "platform/kiron/caps/KironCapsIdentifier.h"

#ifndef EGL_DRM_RENDER_NODE_FILE_EXT
#define EGL_DRM_RENDER_NODE_FILE_EXT 0x3377
#endif

namespace {

const char* deviceString(EGLDeviceEXT device, EGLint name) {
  const auto& egl = KironCapsEGL::get();
  return egl.queryDeviceString ? egl.queryDeviceString(device, name) : nullptr;
}

// "renderD128" of "/dev/dri/renderD128".
std::string nodeName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// The software test comes first, and a render node is preferred to the primary node. With a null
// extension list each test fails and the key is empty.
std::string KironCapsRenderer::deviceKey(EGLDeviceEXT device) {
  const char* extensions = deviceString(device, EGL_EXTENSIONS);
  if (KironCapsEGL::names(extensions, "EGL_MESA_device_software")) return "software";
  if (KironCapsEGL::names(extensions, "EGL_EXT_device_drm_render_node")) {
    if (const char* node = deviceString(device, EGL_DRM_RENDER_NODE_FILE_EXT)) return node;
  }
  if (KironCapsEGL::names(extensions, "EGL_EXT_device_drm")) {
    if (const char* node = deviceString(device, EGL_DRM_DEVICE_FILE_EXT)) return node;
  }
  return "";
}

std::string KironCapsRenderer::sysfsText(const std::string& drmNode, const char* file) {
  // A file that can't be opened leaves the text empty, which makes the number parsing in ofDevice
  // throw and take its fallback. Reading one word also drops the trailing newline.
  std::ifstream in("/sys/class/drm/" + nodeName(drmNode) + "/device/" + file);
  std::string text;
  in >> text;
  return text;
}

uint64_t KironCapsRenderer::physicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  // sysconf gives -1 on failure, which must not be multiplied as a huge unsigned number.
  return pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : 0;
}

OpenGLCapsProvider::RendererInfo KironCapsRenderer::ofDevice(EGLDeviceEXT device, bool fullScreen) {
  OpenGLCapsProvider::RendererInfo info;
  info.fullScreen = fullScreen;
  const std::string key = deviceKey(device);
  if (key == "software" || key.empty()) {
    info.rendererID = KironCapsIdentifier::of("renderer:" + (key.empty() ? "unknown" : key));
    info.videoMemory = key.empty() ? 0 : physicalMemory();
    info.textureMemory = info.videoMemory;
    return info;
  }
  info.accelerated = true;
  try {
    const unsigned long vendor = std::stoul(sysfsText(key, "vendor"), nullptr, 16);
    const unsigned long product = std::stoul(sysfsText(key, "device"), nullptr, 16);
    // Vendor goes in the upper 16 bits and product in the lower: "0x1234" and "0x5678" give
    // 0x12345678.
    info.rendererID = uint32_t((vendor & 0xFFFF) << 16 | (product & 0xFFFF));
  } catch (const std::exception&) {
    info.rendererID = KironCapsIdentifier::of("renderer:" + key);
  }
  try {
    info.videoMemory = std::stoull(sysfsText(key, "mem_info_vram_total"));  // amdgpu only
  } catch (const std::exception&) {
    info.videoMemory = 0;
  }
  info.textureMemory = info.videoMemory;
  return info;
}

std::optional<OpenGLCapsProvider::RendererInfo> KironCapsRenderer::ofDisplay(EGLDisplay display, bool fullScreen) {
  const auto& egl = KironCapsEGL::get();
  // The display has to be initialised before EGL will answer an attribute query about it.
  if (!egl.queryDisplayAttrib || !KironCapsEGL::initialize(display)) return std::nullopt;
  EGLAttrib device = 0;
  if (egl.queryDisplayAttrib(display, EGL_DEVICE_EXT, &device) != EGL_TRUE || !device) return std::nullopt;
  return ofDevice(reinterpret_cast<EGLDeviceEXT>(device), fullScreen);
}
