// FluxelHistogramReadback: the buffered pass of the Levels and Select Tone
// Range nodes while their histogram parameter is on.
//
// drawOwnPass() draws the node's own program (its owner's program: in a
// planned render the node's pass) into the requester's output surface, with
// every texture unit the program samples bound: input 0 and the passes or
// images that drive its parameters per pixel, so that the picture is the
// one the node gives with its histogram off. publish() reads a texture back
// at 8 bits per channel, counts it with KRImageCalcHistogram_RGBA_int8 and
// publishes the 4096 bytes (red, green, blue and alpha tables of 256
// unsigned 32-bit counts, native byte order) under "sideBusMonitoringData" —
// only when the render offers that key, i.e. when the viewer watches the node.
//
// The node owns one; it keeps the 8-bit read-back buffer between renders
// while the size stays the same. Used on the rendering thread, inside the
// render engine's hold of the GPU access lock. Not copied with the node.
#pragma once

#include <array>

#include "platform/kiron/KRPixelBuffer.h"
#include "platform/kiron/KRTexture.h"
#include "platform/kiron/KRTextureArray.h"

class FluxelKRSurfaceRequester;
class FluxelNode;

class FluxelHistogramReadback {
 public:
  static constexpr size_t kHistogramBytes = 4096;

  FluxelHistogramReadback() = default;
  ~FluxelHistogramReadback();
  FluxelHistogramReadback(const FluxelHistogramReadback&) = delete;
  FluxelHistogramReadback& operator=(const FluxelHistogramReadback&) = delete;

  // Whether this render watches the node (offers "sideBusMonitoringData").
  static bool monitoringOffered(const FluxelKRSurfaceRequester& requester);
  // Draws the program of `node`'s owner into the output surface; linear
  // sampling for a texture whose size differs from the surface's.
  static void drawOwnPass(FluxelKRSurfaceRequester& requester, FluxelNode& node);
  // Reads `texture` back and publishes its histogram; `caller` names the
  // operation in the log line of a failed read-back.
  void publish(FluxelKRSurfaceRequester& requester, KRTextureRef texture, const char* caller);

 private:
  // The textures of the node's inputs (parameter inputs included) fed by
  // image or pass-result sources, at the units those sources sample.
  static std::array<KRTextureRef, kKRTextureUnitCount> texturesByUnit(const FluxelKRSurfaceRequester& requester,
                                                                      const FluxelNode& node);
  KRPixelBufferRef bufferForSize(int32_t width, int32_t height);

  KRPixelBufferRef readback_ = nullptr;
};
