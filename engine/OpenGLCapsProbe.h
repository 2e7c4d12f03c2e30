// OpenGLCapsProbe: fills and compares OpenGLCapsRecords through a provider.
//
// CheckOpenGLCaps and HaveOpenGLCapsChanged make one on the current provider
// for each call. Probing a display makes a context for its renderer current on
// the calling thread for a moment; whatever context the thread had current is
// put back before the next display, whether or not the probe succeeded.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/OpenGLCaps.h"
#include "platform/kiron/caps/OpenGLCapsProvider.h"

class OpenGLCapsProbe {
 public:
  explicit OpenGLCapsProbe(OpenGLCapsProvider& provider) : provider_(provider) {}

  // Fills at most `maxRecords` records (and at most 32) and returns how many.
  // With `maxRecords` 0 nothing is written and the result is the number of
  // active displays; without `records` the result is 0.
  uint32_t check(uint32_t maxRecords, OpenGLCapsRecord* records);

  // True at the first difference between `records` and the displays now, and
  // when there are no records or no display list.
  bool haveChanged(const OpenGLCapsRecord* records, uint32_t count);

  // Narrowing rules of the record, shared with the comparison.
  static int32_t clampMemory(uint64_t bytes);
  static int32_t truncateCoordinate(double value);
  static int16_t bitsPerPixelField(const OpenGLCapsProvider::DisplayMode& mode);
  static uint16_t refreshRateField(const OpenGLCapsProvider::DisplayMode& mode);

 private:
  std::optional<std::vector<uint32_t>> activeDisplays();
  std::optional<OpenGLCapsProvider::RendererInfo> firstAcceleratedRenderer(uint32_t displayMask);
  void probeDisplay(OpenGLCapsRecord& record, uint32_t displayID);
  void writeDisplay(OpenGLCapsRecord& record, uint32_t displayID);
  void writeRenderer(OpenGLCapsRecord& record);
  void writeContextInfo(OpenGLCapsRecord& record);
  void readCurrentContext(OpenGLCapsRecord& record);
  bool displayDiffers(const OpenGLCapsRecord& record, uint32_t displayID);

  OpenGLCapsProvider& provider_;
};

// Sets the provider CheckOpenGLCaps and HaveOpenGLCapsChanged use; null puts
// back the real one. The caller keeps `provider` alive while it is set.
void setOpenGLCapsProvider(OpenGLCapsProvider* provider);
// The provider in use.
OpenGLCapsProvider& currentOpenGLCapsProvider();
