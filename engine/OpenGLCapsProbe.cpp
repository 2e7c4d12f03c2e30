/*
 * Fills one record per active display from what the provider reports, and later tells whether
 * those records still match. check() clears the records it will use, then takes each display
 * through three steps: geometry and mode, first accelerated renderer, and strings and limits read
 * from a temporary context. The last two steps select by the display mask the first one stored, so
 * their order is fixed. haveChanged() repeats the display and renderer queries without making a
 * context, and narrows values by the same functions, so that a clamped value still compares equal.
 */
#include "engine/OpenGLCapsProbe.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "engine/OpenGLFeatureFlags.h"

namespace {

// OpenGL query names; the engine does not include the GL headers.
constexpr uint32_t kGLVendor = 0x1F00;
constexpr uint32_t kGLRenderer = 0x1F01;
constexpr uint32_t kGLVersion = 0x1F02;
constexpr uint32_t kGLExtensions = 0x1F03;
constexpr uint32_t kGLMaxTextureUnits = 0x84E2;
constexpr uint32_t kGLMaxTextureSize = 0x0D33;
constexpr uint32_t kGLMax3DTextureSize = 0x8073;
constexpr uint32_t kGLMaxCubeMapTextureSize = 0x851C;
constexpr uint32_t kGLMaxRectangleTextureSize = 0x84F8;

// Copies at most 255 characters and always ends with NUL; a missing text stays empty.
void copyText(char (&field)[256], const std::optional<std::string>& text) {
  // Returning without a write leaves an empty text only because check() has zeroed the record
  // first.
  if (!text) return;
  const size_t n = std::min(text->size(), sizeof(field) - 1);
  std::memcpy(field, text->data(), n);
  field[n] = '\0';
}

}  // namespace

int32_t OpenGLCapsProbe::clampMemory(uint64_t bytes) {
  // Cards with 2 GiB or more report the largest size the field can hold
  // rather than a wrapped (negative or small) number.
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
  // The minimum is taken in 64 bits, before the cast: 3 GiB (3221225472) becomes 2147483647, while
  // 512 MiB passes unchanged.
  return static_cast<int32_t>(std::min(bytes, kMax));
}

int32_t OpenGLCapsProbe::truncateCoordinate(double value) {
  // NaN has to go first: it passes through std::clamp, and converting it to an integer is
  // undefined.
  if (std::isnan(value)) return 0;
  constexpr double kMin = std::numeric_limits<int32_t>::min();
  constexpr double kMax = std::numeric_limits<int32_t>::max();
  // Fractions drop toward zero, so 1440.9 gives 1440 and -0.5 gives 0; infinities end at the
  // int32_t limits.
  return static_cast<int32_t>(std::clamp(std::trunc(value), kMin, kMax));
}

int16_t OpenGLCapsProbe::bitsPerPixelField(const OpenGLCapsProvider::DisplayMode& mode) {
  // -1 marks an unknown depth.
  if (!mode.bitsPerPixel) return -1;
  return static_cast<int16_t>(std::clamp<int32_t>(*mode.bitsPerPixel, -1, std::numeric_limits<int16_t>::max()));
}

uint16_t OpenGLCapsProbe::refreshRateField(const OpenGLCapsProvider::DisplayMode& mode) {
  if (!mode.refreshRate || !std::isfinite(*mode.refreshRate)) return 0;
  // 59.94 Hz is stored as 60; a negative rate becomes 0, the same value as an unknown one.
  const double hz = std::clamp(std::round(*mode.refreshRate), 0.0, double(std::numeric_limits<uint16_t>::max()));
  return static_cast<uint16_t>(hz);
}

std::optional<std::vector<uint32_t>> OpenGLCapsProbe::activeDisplays() {
  auto displays = provider_.activeDisplays(kOpenGLCapsMaxDisplays);
  // The limit is applied again here, so callers get at most that many displays whatever the
  // provider returns.
  if (displays && displays->size() > kOpenGLCapsMaxDisplays) displays->resize(kOpenGLCapsMaxDisplays);
  return displays;
}

std::optional<OpenGLCapsProvider::RendererInfo> OpenGLCapsProbe::firstAcceleratedRenderer(uint32_t displayMask) {
  const auto renderers = provider_.renderers(displayMask);
  if (!renderers) return std::nullopt;
  for (const auto& info : *renderers) {
    if (info.accelerated) return info;
  }
  return std::nullopt;
}

uint32_t OpenGLCapsProbe::check(uint32_t maxRecords, OpenGLCapsRecord* records) {
  // The count query is answered before the null test, so check(0, nullptr) still returns the
  // number of displays.
  if (maxRecords == 0) {
    const auto displays = activeDisplays();
    return displays ? static_cast<uint32_t>(displays->size()) : 0;
  }
  if (!records) return 0;
  const auto displays = activeDisplays();
  if (!displays || displays->empty()) return 0;
  const uint32_t count = std::min(static_cast<uint32_t>(displays->size()), maxRecords);
  // Later steps skip fields they can't learn, and this zero is what remains in them. Records past
  // count are not touched.
  std::memset(records, 0, sizeof(OpenGLCapsRecord) * count);
  for (uint32_t i = 0; i < count; ++i) probeDisplay(records[i], (*displays)[i]);
  return count;
}

void OpenGLCapsProbe::probeDisplay(OpenGLCapsRecord& record, uint32_t displayID) {
  writeDisplay(record, displayID);
  writeRenderer(record);
  writeContextInfo(record);
}

void OpenGLCapsProbe::writeDisplay(OpenGLCapsRecord& record, uint32_t displayID) {
  record.displayID = displayID;
  record.openGLDisplayMask = provider_.openGLDisplayMask(displayID);
  const auto bounds = provider_.displayBounds(displayID);
  record.width = truncateCoordinate(bounds.width);
  record.height = truncateCoordinate(bounds.height);
  record.originX = truncateCoordinate(bounds.originX);
  record.originY = truncateCoordinate(bounds.originY);
  const auto mode = provider_.currentMode(displayID);
  record.bitsPerPixel = bitsPerPixelField(mode);
  record.refreshRate = refreshRateField(mode);
}

void OpenGLCapsProbe::writeRenderer(OpenGLCapsRecord& record) {
  const auto renderer = firstAcceleratedRenderer(record.openGLDisplayMask);
  if (!renderer) return;
  record.rendererID = static_cast<int32_t>(renderer->rendererID);
  record.fullScreen = renderer->fullScreen ? 1 : 0;
  record.videoMemory = clampMemory(renderer->videoMemory);
  record.textureMemory = clampMemory(renderer->textureMemory);
}

void OpenGLCapsProbe::writeContextInfo(OpenGLCapsRecord& record) {
  // Taken before a context is made or made current, and restored on both ways out.
  const auto saved = provider_.saveCurrentContext();
  auto format = provider_.choosePixelFormat(record.openGLDisplayMask);
  auto context = format ? provider_.createContext(*format) : nullptr;
  format.reset();
  if (!context) {
    provider_.restoreContext(*saved);
    return;
  }
  // If this fails the strings, limits and flags stay zero, but the context is still destroyed and
  // the saved one restored.
  if (provider_.makeCurrent(*context)) readCurrentContext(record);
  provider_.destroyContext(std::move(context));
  provider_.restoreContext(*saved);
}

void OpenGLCapsProbe::readCurrentContext(OpenGLCapsRecord& record) {
  copyText(record.renderer, provider_.glString(kGLRenderer));
  copyText(record.vendor, provider_.glString(kGLVendor));
  copyText(record.version, provider_.glString(kGLVersion));
  record.glVersion = OpenGLFeatureFlags::versionBCD(record.version);
  // The full list is kept in a string because cutting it to a 256-byte field could lose names; a
  // missing list counts as empty.
  const std::string extensions = provider_.glString(kGLExtensions).value_or(std::string());
  record.maxTextureUnits = provider_.glInteger(kGLMaxTextureUnits);
  record.maxTextureSize = provider_.glInteger(kGLMaxTextureSize);
  record.max3DTextureSize = provider_.glInteger(kGLMax3DTextureSize);
  record.maxCubeMapTextureSize = provider_.glInteger(kGLMaxCubeMapTextureSize);
  OpenGLFeatureFlags::apply(record, extensions, record.glVersion);
  // Has to follow apply(), which sets the flag tested here. Without the extension the limit stays
  // 0 and is not queried.
  if (record.extTextureRectangle) record.maxRectangleTextureSize = provider_.glInteger(kGLMaxRectangleTextureSize);
}

bool OpenGLCapsProbe::haveChanged(const OpenGLCapsRecord* records, uint32_t count) {
  if (!records || count == 0) return true;
  const auto displays = activeDisplays();
  if (!displays || displays->size() != count) return true;
  for (uint32_t i = 0; i < count; ++i) {
    // Records and displays are matched by position, so the same displays in another order count as
    // a change.
    if (displayDiffers(records[i], (*displays)[i])) return true;
  }
  return false;
}

bool OpenGLCapsProbe::displayDiffers(const OpenGLCapsRecord& record, uint32_t displayID) {
  if (record.displayID != displayID) return true;
  const uint32_t mask = provider_.openGLDisplayMask(displayID);
  if (record.openGLDisplayMask != mask) return true;
  const auto bounds = provider_.displayBounds(displayID);
  if (record.width != truncateCoordinate(bounds.width) || record.height != truncateCoordinate(bounds.height) ||
      record.originX != truncateCoordinate(bounds.originX) || record.originY != truncateCoordinate(bounds.originY))
    return true;
  const auto mode = provider_.currentMode(displayID);
  if (record.bitsPerPixel != bitsPerPixelField(mode) || record.refreshRate != refreshRateField(mode)) return true;
  const auto renderer = firstAcceleratedRenderer(mask);
  if (!renderer) return false;
  // Compared in the record's own (clamped) form, so a large card is not a change on every call.
  return record.rendererID != static_cast<int32_t>(renderer->rendererID) ||
         record.videoMemory != clampMemory(renderer->videoMemory);
}
