// Row conversion through single-precision chunks: each source format has a
// loader into floats, each target a storer from floats, and float rows are
// read or written in place, so a conversion is one or two tight loops.
#include "platform/kiron/PixelConversion.h"

#include <algorithm>
#include <cstring>

#include "platform/kiron/KRHalfFloat.h"
#include "platform/kiron/KRTypes.h"
#include "platform/kiron/ParallelRows.h"

// The loops are written for the vectoriser; AVX2 clones run where the
// processor has it.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define KR_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define KR_VECTOR_CLONES
#endif

namespace kiron {

uint8_t unitToByte(double value) {
  if (!(value > 0.0)) return 0;  // also NaN
  if (value >= 1.0) return 255;
  return static_cast<uint8_t>(value * 255.0 + 0.5);
}

size_t bytesPerConvertedPixel(uint32_t format) {
  return format == kPixelConversionFormat_RGBA16 ? 8 : KRPixelFormatBytesPerPixel(format);
}

namespace {

// Values a chunk holds: 256 pixels, 4 KB of floats on the stack.
constexpr size_t kChunkValues = 1024;

// Pixels of an image above which rows are spread over threads, and the
// least pixels one task takes.
constexpr size_t kParallelPixels = 1 << 16;
constexpr size_t kPixelsPerTask = 1 << 14;

// v / 255 as the nearest float: the product with the double reciprocal,
// rounded once to float, is that for every 8-bit value (checked by the tests).
KR_VECTOR_CLONES void load8(const uint8_t* __restrict s, float* __restrict d, size_t n) {
  constexpr double k = 1.0 / 255.0;
  for (size_t i = 0; i < n; ++i) d[i] = static_cast<float>(static_cast<double>(s[i]) * k);
}

KR_VECTOR_CLONES void load16(const uint16_t* __restrict s, float* __restrict d, size_t n) {
  constexpr float k = 1.0f / 65535.0f;
  for (size_t i = 0; i < n; ++i) d[i] = static_cast<float>(s[i]) * k;
}

KR_VECTOR_CLONES void loadDouble(const double* __restrict s, float* __restrict d, size_t n) {
  for (size_t i = 0; i < n; ++i) d[i] = static_cast<float>(s[i]);
}

// Clamp to 0..1 with NaN going to 0: the comparisons are ordered so each
// becomes one max or min instruction.
inline float clampUnit(float v) {
  float c = v > 0.0f ? v : 0.0f;
  return c < 1.0f ? c : 1.0f;
}

KR_VECTOR_CLONES void store8(const float* __restrict s, uint8_t* __restrict d, size_t n) {
  for (size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(static_cast<int32_t>(clampUnit(s[i]) * 255.0f + 0.5f));
}

KR_VECTOR_CLONES void store16(const float* __restrict s, uint16_t* __restrict d, size_t n) {
  for (size_t i = 0; i < n; ++i)
    d[i] = static_cast<uint16_t>(static_cast<int32_t>(clampUnit(s[i]) * 65535.0f + 0.5f));
}

KR_VECTOR_CLONES void storeDouble(const float* __restrict s, double* __restrict d, size_t n) {
  for (size_t i = 0; i < n; ++i) d[i] = s[i];
}

// n values = n / 4 pixels, in place.
KR_VECTOR_CLONES void premultiply(float* p, size_t n) {
  for (size_t i = 0; i < n; i += 4) {
    float a = p[i + 3];
    p[i] *= a;
    p[i + 1] *= a;
    p[i + 2] *= a;
  }
}

KR_VECTOR_CLONES void unpremultiply(float* p, size_t n) {
  for (size_t i = 0; i < n; i += 4) {
    float a = p[i + 3];
    float inverse = a > 0.0f ? 1.0f / a : 0.0f;
    p[i] *= inverse;
    p[i + 1] *= inverse;
    p[i + 2] *= inverse;
  }
}

void load(uint32_t format, const void* src, float* dst, size_t n) {
  switch (format) {
    case kKRPixelFormat_RGBA8: return load8(static_cast<const uint8_t*>(src), dst, n);
    case kPixelConversionFormat_RGBA16: return load16(static_cast<const uint16_t*>(src), dst, n);
    case kKRPixelFormat_RGBAHalf: return KRConvertHalfToFloat(static_cast<const uint16_t*>(src), dst, n);
    case kKRPixelFormat_RGBADouble: return loadDouble(static_cast<const double*>(src), dst, n);
    case kKRPixelFormat_RGBAFloat: std::memmove(dst, src, n * sizeof(float)); return;
    default: return;
  }
}

void store(uint32_t format, const float* src, void* dst, size_t n) {
  switch (format) {
    case kKRPixelFormat_RGBA8: return store8(src, static_cast<uint8_t*>(dst), n);
    case kPixelConversionFormat_RGBA16: return store16(src, static_cast<uint16_t*>(dst), n);
    case kKRPixelFormat_RGBAHalf: return KRConvertFloatToHalf(src, static_cast<uint16_t*>(dst), n);
    case kKRPixelFormat_RGBADouble: return storeDouble(src, static_cast<double*>(dst), n);
    case kKRPixelFormat_RGBAFloat: std::memmove(dst, src, n * sizeof(float)); return;
    default: return;
  }
}

void applyAlpha(PixelAlphaMode alpha, float* p, size_t n) {
  if (alpha == kAlphaPremultiply) premultiply(p, n);
  else if (alpha == kAlphaUnpremultiply) unpremultiply(p, n);
}

}  // namespace

void convertPixelRow(uint32_t srcFormat, const void* src, uint32_t dstFormat, void* dst, size_t width,
                     PixelAlphaMode alpha) {
  const size_t n = width * 4;
  if (srcFormat == dstFormat && alpha == kAlphaUnchanged) {
    if (src != dst) std::memcpy(dst, src, width * bytesPerConvertedPixel(srcFormat));
    return;
  }
  if (dstFormat == kKRPixelFormat_RGBAFloat) {  // convert straight into the target
    load(srcFormat, src, static_cast<float*>(dst), n);
    applyAlpha(alpha, static_cast<float*>(dst), n);
    return;
  }
  if (srcFormat == kKRPixelFormat_RGBAFloat && alpha == kAlphaUnchanged) {
    store(dstFormat, static_cast<const float*>(src), dst, n);
    return;
  }
  const size_t srcBytes = bytesPerConvertedPixel(srcFormat) / 4, dstBytes = bytesPerConvertedPixel(dstFormat) / 4;
  alignas(64) float chunk[kChunkValues];
  for (size_t i = 0; i < n; i += kChunkValues) {
    const size_t count = std::min(kChunkValues, n - i);
    load(srcFormat, static_cast<const uint8_t*>(src) + i * srcBytes, chunk, count);
    applyAlpha(alpha, chunk, count);
    store(dstFormat, chunk, static_cast<uint8_t*>(dst) + i * dstBytes, count);
  }
}

void convertPixels(uint32_t srcFormat, const void* src, size_t srcRowBytes, uint32_t dstFormat, void* dst,
                   size_t dstRowBytes, size_t width, size_t height, PixelAlphaMode alpha) {
  auto* s = static_cast<const uint8_t*>(src);
  auto* d = static_cast<uint8_t*>(dst);
  if (srcFormat == dstFormat && alpha == kAlphaUnchanged) {
    if (s != d) copyRowsInParallel(s, srcRowBytes, d, dstRowBytes, width * bytesPerConvertedPixel(srcFormat), height);
    return;
  }
  auto rows = [&](size_t begin, size_t end) {
    for (size_t y = begin; y < end; ++y)
      convertPixelRow(srcFormat, s + y * srcRowBytes, dstFormat, d + y * dstRowBytes, width, alpha);
  };
  if (width * height < kParallelPixels) return rows(0, height);
  ParallelRows::shared().run(height, std::max<size_t>(1, kPixelsPerTask / std::max<size_t>(width, 1)), rows);
}

}  // namespace kiron
