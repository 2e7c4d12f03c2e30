// FakeOpenGLCapsProvider: a scripted provider for the capability probe tests.
//
// Displays, renderers and each display's GL answers are plain data the test
// sets up; contexts are numbers, and the provider tracks which one is current
// so tests can check that the probe puts back what the thread had.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/kiron/caps/OpenGLCapsProvider.h"

struct FakeDisplay {
  uint32_t id = 0;
  uint32_t mask = 0;
  OpenGLCapsProvider::DisplayBounds bounds;
  OpenGLCapsProvider::DisplayMode mode;
  std::optional<std::vector<OpenGLCapsProvider::RendererInfo>> renderers;
  bool hasPixelFormat = true;
  bool canCreateContext = true;
  bool canMakeCurrent = true;
  std::map<uint32_t, std::string> strings;  // GL_RENDERER, GL_VENDOR, GL_VERSION, GL_EXTENSIONS
  std::map<uint32_t, int32_t> integers;
};

class FakeOpenGLCapsProvider : public OpenGLCapsProvider {
 public:
  std::vector<FakeDisplay> displays;
  bool listUnavailable = false;
  bool honourMaxCount = true;  // false: a platform that returns every display
  int currentContext = 0;  // 0: none; the host's own contexts are negative
  int liveContexts = 0;
  int restores = 0;

  // A display with plausible values and a Mesa-like renderer.
  static FakeDisplay typicalDisplay(uint32_t index);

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
  const FakeDisplay* byID(uint32_t id) const;
  const FakeDisplay* byMask(uint32_t mask) const;
  std::map<int, size_t> contextDisplay_;  // context number -> display index
  int nextContext_ = 1;
};
