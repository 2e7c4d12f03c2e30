// Surface: a framebuffer object drawing into a rectangle texture stored in the
// surface's pixel format (8-bit, half or float; doubles are stored as floats).
//
// Behind KRSurfaceRef. It owns its texture handle (handed out without a new
// reference by KRSurfaceGetTexture) and its image-plane region, which maps
// draw positions onto its pixels. Every call needs the GPU access lock.
#pragma once

#include <array>
#include <cstdint>

#include "platform/kiron/ContextResources.h"
#include "platform/kiron/KRRef.h"
#include "platform/kiron/KRTypes.h"

namespace kiron {

class Surface {
 public:
  Surface(int32_t width, int32_t height, uint32_t pixelFormat);
  ~Surface();
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  uint32_t pixelFormat() const { return pixelFormat_; }
  KRTextureRef texture() const { return texture_; }

  // Zero rect restores the default region (origin 0, 0, the surface's size).
  void setRegion(const KRRect& region);
  const KRRect& region() const { return region_; }

  // Clears the pixels under `rect` (image plane), or all of them.
  void clear(const KRRGBA& color, const KRRect* rect);
  // A draw request aimed at this surface, to be completed by the caller.
  DrawRequest request() const;

 private:
  int32_t width_;
  int32_t height_;
  uint32_t pixelFormat_;
  KRTextureRef texture_ = nullptr;
  uint32_t framebuffer_ = 0;
  KRRect region_{};
};

// Binding of a texture handle for a draw (empty for null).
UnitBinding bindingOf(KRTextureRef texture, int sampling);

class DrawContext;
// Draws `count` vertices into `s` with the context's shader (the copy program
// without one), texture array (`unit0`, when given, on unit 0), transforms and
// flags; `blend` replaces the flags' blending when given. Lock held.
void drawWithContext(Surface& s, DrawContext& c, uint32_t primitive, const KRVertexXYUV* vertices, int32_t count,
                     KRTextureRef unit0, const BlendMode* blend = nullptr, float weight = 1.0f);

}  // namespace kiron
