#include "scripting/FluxelScriptRenderBudget.h"

bool FluxelScriptRenderBudget::admitSurface(int64_t width, int64_t height) {
  if (width < 0 || height < 0) return false;
  if (surfaces_ >= kMaximumSurfaces) return false;
  // Sides are clamped to the largest texture before they get here, so the product cannot overflow.
  int64_t bytes = width * height * kBytesPerPixel;
  if (bytes > kMaximumBytes - bytes_) return false;
  ++surfaces_;
  bytes_ += bytes;
  return true;
}
