/*
 * Resizes a four-channel float image by bilinear interpolation, one destination row at a time. For
 * each axis a helper turns a destination index into a lower source index and a fraction; the main
 * loop blends two neighbours along x in two source rows, then blends those results along y. Sums
 * are kept in double and narrowed to float as the finished row is stored.
 */
#include "platform/kiron/KRImageScale.h"

#include <vector>

namespace {

// Source position of destination index j among n of a side of `source`.
void sourcePosition(int32_t j, int32_t n, int32_t source, int32_t* i0, double* f) {
  // Also keeps n - 1 from being a zero divisor below.
  if (n <= 1 || source <= 1) {
    *i0 = 0, *f = 0;
    return;
  }
  const double x = double(j) * double(source - 1) / double(n - 1);
  int32_t i = int32_t(x);
  // Keeps i + 1 inside the source. Going from 4 samples to 3, index 2 lands on 3.0 and becomes i =
  // 2 with fraction 1, which is still the last sample.
  if (i >= source - 1) i = source - 2;
  *i0 = i;
  *f = x - double(i);
}

}  // namespace

extern "C" KRSuccess KRImageScale_RGBA_float32(const float* src, int32_t sw, int32_t sh, size_t srcRowBytes,
                                               float* dst, int32_t dw, int32_t dh, size_t dstRowBytes,
                                               KRError* err) {
  if (!src || !dst || sw < 1 || sh < 1 || dw < 1 || dh < 1 || srcRowBytes < size_t(sw) * 16 ||
      dstRowBytes < size_t(dw) * 16) {
    KRErrorSet(err, kKRError_InvalidArgument, "KRImageScale_RGBA_float32", "invalid sizes or buffers");
    return KRFalse;
  }
  // Steps in bytes, since rows may be padded beyond their pixels.
  auto row = [&](int32_t y) { return reinterpret_cast<const float*>(reinterpret_cast<const char*>(src) + size_t(y) * srcRowBytes); };
  std::vector<double> line(size_t(dw) * 4);
  for (int32_t y = 0; y < dh; ++y) {
    int32_t y0;
    double fy;
    sourcePosition(y, dh, sh, &y0, &fy);
    // A single source row is blended with itself, as there is no second one to read.
    const int32_t y1 = sh > 1 ? y0 + 1 : y0;
    for (int32_t x = 0; x < dw; ++x) {
      int32_t x0;
      double fx;
      sourcePosition(x, dw, sw, &x0, &fx);
      const int32_t x1 = sw > 1 ? x0 + 1 : x0;
      for (int c = 0; c < 4; ++c) {
        const double top = double(row(y0)[4 * x0 + c]) * (1 - fx) + double(row(y0)[4 * x1 + c]) * fx;
        const double bottom = double(row(y1)[4 * x0 + c]) * (1 - fx) + double(row(y1)[4 * x1 + c]) * fx;
        // Exactly the neighbour at a whole position, so end points are kept.
        line[size_t(4 * x + c)] = fy == 0 ? top : top * (1 - fy) + bottom * fy;
      }
    }
    float* out = reinterpret_cast<float*>(reinterpret_cast<char*>(dst) + size_t(y) * dstRowBytes);
    for (size_t i = 0; i < line.size(); ++i) out[i] = float(line[i]);
  }
  return KRTrue;
}
