// Histogram of 8-bit RGBA pixels.
#include "platform/kiron/KRHistogram.h"

#include <cstring>

extern "C" {

KRSuccess KRImageCalcHistogram_RGBA_int8(int32_t width, int32_t height, const void* baseAddress, size_t rowBytes,
                                         uint32_t* dest) {
  if (!dest || width < 0 || height < 0) return KRFalse;
  // An empty image may come without pixels; it succeeds with all counts zero. Otherwise a row 100
  // pixels wide needs at least 400 bytes.
  if ((width > 0 && height > 0) && (!baseAddress || rowBytes < size_t(width) * 4)) return KRFalse;
  std::memset(dest, 0, 4 * 256 * sizeof(uint32_t));
  auto* base = static_cast<const uint8_t*>(baseAddress);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* p = base + size_t(y) * rowBytes;
    for (int32_t x = 0; x < width; ++x, p += 4) {
      // Each channel has its own block of 256 counts: pixel (10, 0, 255, 128) raises entries 10,
      // 256, 767 and 896.
      ++dest[p[0]];
      ++dest[256 + p[1]];
      ++dest[512 + p[2]];
      ++dest[768 + p[3]];
    }
  }
  return KRTrue;
}

}  // extern "C"
