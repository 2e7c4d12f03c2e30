// ImageMemoryLimit: the most memory one decoded image may take.
//
// Every reader of image data (PNG files, serialized pixel buffers) checks the
// size its header claims, in the pixel format it decodes into, before it
// allocates: each side at most kMaximumSide (the layer's largest texture
// side), and width x height x bytes per pixel at most the byte limit. The byte
// limit is 1 GiB unless the environment variable CASCOR_MAX_IMAGE_BYTES (a
// number of bytes, optionally followed by K, M or G for binary units) or
// KRSetMaximumDecodedImageBytes (KRPixelBuffer.h) sets another.
#pragma once

#include <cstdint>
#include <string>

namespace kiron {

class ImageMemoryLimit {
 public:
  static constexpr int64_t kMaximumSide = 32768;
  static constexpr uint64_t kDefaultMaximumBytes = uint64_t(1) << 30;

  // The byte limit in force; `set(0)` returns to the environment's or the default.
  static uint64_t maximumBytes();
  static void setMaximumBytes(uint64_t bytes);

  // Throws KironError (kKRError_OutOfMemory, or kKRError_BadData for a side
  // of 0 or over the maximum) naming `what` when the image may not be decoded.
  static void require(int64_t width, int64_t height, uint64_t bytesPerPixel, const std::string& what);

  // "1.5 GiB"-style text for messages.
  static std::string describeBytes(uint64_t bytes);
};

}  // namespace kiron
