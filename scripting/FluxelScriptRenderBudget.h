// FluxelScriptRenderBudget: how many temporary surfaces, and how many bytes of
// them, one render-script run may take.
//
// The supernode's render provider makes one per run; the supernode proxy asks
// it before handing a surface to the script. At most kMaximumSurfaces surfaces
// and kMaximumBytes bytes (4 bytes a pixel) per run.
#pragma once

#include <cstddef>
#include <cstdint>

class FluxelScriptRenderBudget {
 public:
  static constexpr int kMaximumSurfaces = 16;
  static constexpr int64_t kMaximumBytes = int64_t(1) << 30;
  static constexpr int64_t kBytesPerPixel = 4;

  // YES, and counted, when a surface of that size still fits.
  bool admitSurface(int64_t width, int64_t height);
  int surfaceCount() const { return surfaces_; }
  int64_t byteCount() const { return bytes_; }

 private:
  int surfaces_ = 0;
  int64_t bytes_ = 0;
};
