/*
 * Answers the capability probe's questions from a list of scripted displays, so a test decides
 * what the platform reports and at which step it fails. Lookups by identifier or mask search that
 * list, while the GL queries give values once a mask has led to a pixel format, a context and a
 * successful makeCurrent. The handles passed between these steps hold just a number or a list
 * index and are cast back here, so they must come from this provider. The list must keep its order
 * and length while a format or context is in use.
 */
#include "tests/caps/FakeOpenGLCapsProvider.h"

namespace {

struct FakePixelFormat : OpenGLCapsProvider::PixelFormat {
  size_t display = 0;
};
struct FakeContext : OpenGLCapsProvider::Context {
  int number = 0;
};
struct FakeSaved : OpenGLCapsProvider::SavedContext {
  int number = 0;
};

}  // namespace

FakeDisplay FakeOpenGLCapsProvider::typicalDisplay(uint32_t index) {
  FakeDisplay d;
  d.id = 0x1000 + index;
  // Masks repeat after 32 displays: index 32 gets bit 0 again, the same as index 0, and a lookup
  // by that mask then finds index 0.
  d.mask = 1u << (index % 32);
  d.bounds = {1920.0 * index, 0, 1920, 1080};
  d.mode.bitsPerPixel = 32;
  d.mode.refreshRate = 60.0;
  d.renderers = std::vector<RendererInfo>{{0x20000 + index, true, true, 256u << 20, 128u << 20}};
  d.strings = {{0x1F01, "Fake Renderer " + std::to_string(index)},
               {0x1F00, "Fake Vendor"},
               {0x1F02, "2.1 Fake"},
               {0x1F03, "GL_ARB_fragment_program GL_EXT_texture_rectangle"}};
  d.integers = {{0x84E2, 8}, {0x0D33, 8192}, {0x8073, 2048}, {0x851C, 4096}, {0x84F8, 8192}};
  return d;
}

const FakeDisplay* FakeOpenGLCapsProvider::byID(uint32_t id) const {
  for (const auto& d : displays)
    if (d.id == id) return &d;
  return nullptr;
}

// One shared bit is enough for a match and the first such display wins; a mask of 0 matches
// nothing.
const FakeDisplay* FakeOpenGLCapsProvider::byMask(uint32_t mask) const {
  for (const auto& d : displays)
    if (d.mask & mask) return &d;
  return nullptr;
}

std::optional<std::vector<uint32_t>> FakeOpenGLCapsProvider::activeDisplays(uint32_t maxCount) {
  // No list at all is a different answer from an empty list, which is what an empty displays
  // vector gives.
  if (listUnavailable) return std::nullopt;
  std::vector<uint32_t> ids;
  for (const auto& d : displays) {
    if (honourMaxCount && ids.size() >= maxCount) break;
    ids.push_back(d.id);
  }
  return ids;
}

uint32_t FakeOpenGLCapsProvider::openGLDisplayMask(uint32_t id) {
  const auto* d = byID(id);
  return d ? d->mask : 0;
}

OpenGLCapsProvider::DisplayBounds FakeOpenGLCapsProvider::displayBounds(uint32_t id) {
  const auto* d = byID(id);
  return d ? d->bounds : DisplayBounds{};
}

OpenGLCapsProvider::DisplayMode FakeOpenGLCapsProvider::currentMode(uint32_t id) {
  const auto* d = byID(id);
  return d ? d->mode : DisplayMode{};
}

std::optional<std::vector<OpenGLCapsProvider::RendererInfo>> FakeOpenGLCapsProvider::renderers(uint32_t mask) {
  const auto* d = byMask(mask);
  // Empty both for an unknown mask and for a display whose renderers a test has reset.
  return d ? d->renderers : std::nullopt;
}

std::unique_ptr<OpenGLCapsProvider::SavedContext> FakeOpenGLCapsProvider::saveCurrentContext() {
  auto saved = std::make_unique<FakeSaved>();
  saved->number = currentContext;
  return saved;
}

void FakeOpenGLCapsProvider::restoreContext(const SavedContext& saved) {
  currentContext = static_cast<const FakeSaved&>(saved).number;
  ++restores;
}

std::unique_ptr<OpenGLCapsProvider::PixelFormat> FakeOpenGLCapsProvider::choosePixelFormat(uint32_t mask) {
  for (size_t i = 0; i < displays.size(); ++i) {
    // A matching display without a pixel format is passed over, so a later one that shares a mask
    // bit can still be chosen.
    if ((displays[i].mask & mask) && displays[i].hasPixelFormat) {
      auto format = std::make_unique<FakePixelFormat>();
      format->display = i;
      return format;
    }
  }
  return nullptr;
}

std::unique_ptr<OpenGLCapsProvider::Context> FakeOpenGLCapsProvider::createContext(const PixelFormat& format) {
  const size_t index = static_cast<const FakePixelFormat&>(format).display;
  if (!displays[index].canCreateContext) return nullptr;
  auto context = std::make_unique<FakeContext>();
  // Numbers start at 1 and are not reused, so they can't collide with 0 for no context or with a
  // host's negative numbers.
  context->number = nextContext_++;
  contextDisplay_[context->number] = index;
  ++liveContexts;
  return context;
}

bool FakeOpenGLCapsProvider::makeCurrent(Context& context) {
  const int number = static_cast<FakeContext&>(context).number;
  // Failure leaves the previous context current. A context already destroyed has no entry, so at()
  // throws.
  if (!displays[contextDisplay_.at(number)].canMakeCurrent) return false;
  currentContext = number;
  return true;
}

// Leaves currentContext as it is: until restoreContext runs it may name the erased context, and
// the GL queries then find no display for it.
void FakeOpenGLCapsProvider::destroyContext(std::unique_ptr<Context> context) {
  contextDisplay_.erase(static_cast<FakeContext&>(*context).number);
  --liveContexts;
}

std::optional<std::string> FakeOpenGLCapsProvider::glString(uint32_t name) {
  const auto it = contextDisplay_.find(currentContext);
  if (it == contextDisplay_.end()) return std::nullopt;  // not one of the probe's contexts
  const auto& strings = displays[it->second].strings;
  const auto s = strings.find(name);
  return s == strings.end() ? std::nullopt : std::optional<std::string>(s->second);
}

int32_t FakeOpenGLCapsProvider::glInteger(uint32_t name) {
  const auto it = contextDisplay_.find(currentContext);
  // Gives 0 without a probe context, the same answer as for a name the display doesn't list.
  if (it == contextDisplay_.end()) return 0;
  const auto& integers = displays[it->second].integers;
  const auto v = integers.find(name);
  return v == integers.end() ? 0 : v->second;
}
