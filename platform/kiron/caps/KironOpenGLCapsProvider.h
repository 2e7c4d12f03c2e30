// KironOpenGLCapsProvider: the capability probe's provider for this machine.
//
// The default provider of CheckOpenGLCaps and HaveOpenGLCapsChanged. Displays
// are the X screens of $DISPLAY when an X server is usable, else the EGL
// devices (KironCapsDisplayList). Contexts are desktop OpenGL (compatibility)
// contexts made through EGL, current without a surface where EGL allows it;
// saving and restoring covers the calling thread's current EGL OpenGL context
// and its bound client API. Every EGL and GL call of the probe is made here.
#pragma once

#include <memory>
#include <mutex>

#include "platform/kiron/caps/OpenGLCapsProvider.h"

class KironOpenGLCapsProvider : public OpenGLCapsProvider {
 public:
  KironOpenGLCapsProvider();
  ~KironOpenGLCapsProvider() override;

  // The process-wide instance.
  static KironOpenGLCapsProvider& shared();

  std::optional<std::vector<uint32_t>> activeDisplays(uint32_t maxCount) override;
  uint32_t openGLDisplayMask(uint32_t displayID) override;
  DisplayBounds displayBounds(uint32_t displayID) override;
  DisplayMode currentMode(uint32_t displayID) override;
  std::optional<std::vector<RendererInfo>> renderers(uint32_t displayMask) override;

  std::unique_ptr<SavedContext> saveCurrentContext() override;
  void restoreContext(const SavedContext& saved) override;
  std::unique_ptr<PixelFormat> choosePixelFormat(uint32_t displayMask) override;
  std::unique_ptr<Context> createContext(const PixelFormat& format) override;
  bool makeCurrent(Context& context) override;
  void destroyContext(std::unique_ptr<Context> context) override;

  std::optional<std::string> glString(uint32_t name) override;
  int32_t glInteger(uint32_t name) override;

 private:
  struct Displays;
  // Index of `displayID` in the last list, refreshing it once when unknown; -1 when absent.
  int indexOf(uint32_t displayID);
  void refresh();

  std::mutex mutex_;
  std::unique_ptr<Displays> displays_;
};
