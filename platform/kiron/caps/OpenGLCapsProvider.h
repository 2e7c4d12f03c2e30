// OpenGLCapsProvider: the platform's display and OpenGL context queries that
// the capability probe is written against.
//
// The engine's probe (OpenGLCapsProbe) asks a provider for the active displays,
// their bounds, modes and renderers, and makes a context per display to read
// the renderer's strings and limits. The real provider (KironOpenGLCapsProvider)
// is the default; tests install a fake one with the engine's
// setOpenGLCapsProvider. A provider is used from the calling thread only, and
// the GL queries answer for the context the provider last made current.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class OpenGLCapsProvider {
 public:
  // Bounds in the platform's global display space; the probe truncates them.
  struct DisplayBounds {
    double originX = 0, originY = 0, width = 0, height = 0;
  };
  // The current mode; either value may be missing.
  struct DisplayMode {
    std::optional<int32_t> bitsPerPixel;
    std::optional<double> refreshRate;  // Hz
  };
  // One renderer that can drive a display. Memory sizes are full 64-bit sizes;
  // the probe narrows them for the record.
  struct RendererInfo {
    uint32_t rendererID = 0;
    bool accelerated = false;
    bool fullScreen = false;
    uint64_t videoMemory = 0;
    uint64_t textureMemory = 0;
  };

  // Opaque provider objects; each provider derives its own.
  class PixelFormat {
   public:
    virtual ~PixelFormat() = default;
  };
  class Context {
   public:
    virtual ~Context() = default;
  };
  // What the calling thread had current, for putting back later.
  class SavedContext {
   public:
    virtual ~SavedContext() = default;
  };

  virtual ~OpenGLCapsProvider() = default;

  // At most `maxCount` active displays in the platform's order; nullopt when
  // the list can't be had.
  virtual std::optional<std::vector<uint32_t>> activeDisplays(uint32_t maxCount) = 0;
  virtual uint32_t openGLDisplayMask(uint32_t displayID) = 0;
  virtual DisplayBounds displayBounds(uint32_t displayID) = 0;
  virtual DisplayMode currentMode(uint32_t displayID) = 0;
  // The renderers of the displays in `displayMask`, in the platform's order;
  // nullopt when the renderer information can't be had.
  virtual std::optional<std::vector<RendererInfo>> renderers(uint32_t displayMask) = 0;

  virtual std::unique_ptr<SavedContext> saveCurrentContext() = 0;
  virtual void restoreContext(const SavedContext& saved) = 0;
  // A pixel format with only the display mask as attribute; null when none.
  virtual std::unique_ptr<PixelFormat> choosePixelFormat(uint32_t displayMask) = 0;
  // A context on `format`; null when it can't be made.
  virtual std::unique_ptr<Context> createContext(const PixelFormat& format) = 0;
  virtual bool makeCurrent(Context& context) = 0;
  // Destroys a context, current or not; what is current afterwards is for
  // restoreContext to settle.
  virtual void destroyContext(std::unique_ptr<Context> context) = 0;

  // glGetString of the current context; nullopt when it gives NULL.
  virtual std::optional<std::string> glString(uint32_t name) = 0;
  // glGetIntegerv of the current context; 0 when the query fails.
  virtual int32_t glInteger(uint32_t name) = 0;
};
