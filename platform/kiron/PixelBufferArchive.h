// PixelBufferArchive: the serialized form of a pixel buffer.
//
// Layout (little-endian): "KRPB", version 1 (u32), width (i32), height (i32),
// pixel format (u32), raw byte count (u64, tightly packed rows), compressed
// byte count (u64), then the zlib (deflate) stream of the raw pixels. Reading
// checks every field against the others, so truncated or forged data is an
// error, never an out-of-range read.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/kiron/PixelBuffer.h"

namespace kiron {

class PixelBufferArchive {
 public:
  static std::vector<uint8_t> serialize(const PixelBuffer& pixels);
  // Throws KironError (kKRError_BadData) for malformed data.
  static PixelBuffer* deserialize(const uint8_t* bytes, uint64_t length);
};

}  // namespace kiron
