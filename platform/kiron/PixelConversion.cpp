// Row conversion through a double intermediate, with fast paths for the
// conversions read-backs make most.
#include "platform/kiron/PixelConversion.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/kiron/KRHalfFloat.h"
#include "platform/kiron/KRTypes.h"

namespace kiron {

uint8_t unitToByte(double value) {
  if (!(value > 0.0)) return 0;  // also NaN
  if (value >= 1.0) return 255;
  return static_cast<uint8_t>(value * 255.0 + 0.5);
}

namespace {

void loadRow(uint32_t format, const void* src, double* out, size_t n) {
  switch (format) {
    case kKRPixelFormat_RGBA8: {
      auto* p = static_cast<const uint8_t*>(src);
      for (size_t i = 0; i < n; ++i) out[i] = p[i] / 255.0;
      break;
    }
    case kKRPixelFormat_RGBAHalf: {
      auto* p = static_cast<const uint16_t*>(src);
      for (size_t i = 0; i < n; ++i) out[i] = KRFloatFromHalf(p[i]);
      break;
    }
    case kKRPixelFormat_RGBADouble: std::memcpy(out, src, n * sizeof(double)); break;
    case kKRPixelFormat_RGBAFloat: {
      auto* p = static_cast<const float*>(src);
      for (size_t i = 0; i < n; ++i) out[i] = p[i];
      break;
    }
    default: break;
  }
}

void storeRow(uint32_t format, const double* in, void* dst, size_t n) {
  switch (format) {
    case kKRPixelFormat_RGBA8: {
      auto* p = static_cast<uint8_t*>(dst);
      for (size_t i = 0; i < n; ++i) p[i] = unitToByte(in[i]);
      break;
    }
    case kKRPixelFormat_RGBAHalf: {
      auto* p = static_cast<uint16_t*>(dst);
      for (size_t i = 0; i < n; ++i) p[i] = KRHalfFromFloat(static_cast<float>(in[i]));
      break;
    }
    case kKRPixelFormat_RGBADouble: std::memcpy(dst, in, n * sizeof(double)); break;
    case kKRPixelFormat_RGBAFloat: {
      auto* p = static_cast<float*>(dst);
      for (size_t i = 0; i < n; ++i) p[i] = static_cast<float>(in[i]);
      break;
    }
    default: break;
  }
}

bool convertFast(uint32_t srcFormat, const void* src, uint32_t dstFormat, void* dst, size_t n) {
  if (srcFormat == kKRPixelFormat_RGBAFloat && dstFormat == kKRPixelFormat_RGBA8) {
    auto* s = static_cast<const float*>(src);
    auto* d = static_cast<uint8_t*>(dst);
    for (size_t i = 0; i < n; ++i) {
      float v = s[i];
      d[i] = !(v > 0.0f) ? 0 : v >= 1.0f ? 255 : static_cast<uint8_t>(v * 255.0f + 0.5f);
    }
    return true;
  }
  if (srcFormat == kKRPixelFormat_RGBAFloat && dstFormat == kKRPixelFormat_RGBAHalf) {
    KRConvertFloatToHalf(static_cast<const float*>(src), static_cast<uint16_t*>(dst), n);
    return true;
  }
  if (srcFormat == kKRPixelFormat_RGBAHalf && dstFormat == kKRPixelFormat_RGBAFloat) {
    KRConvertHalfToFloat(static_cast<const uint16_t*>(src), static_cast<float*>(dst), n);
    return true;
  }
  return false;
}

}  // namespace

void convertPixelRow(uint32_t srcFormat, const void* src, uint32_t dstFormat, void* dst, size_t width) {
  size_t n = width * 4;
  if (srcFormat == dstFormat) {
    std::memcpy(dst, src, width * KRPixelFormatBytesPerPixel(srcFormat));
    return;
  }
  if (convertFast(srcFormat, src, dstFormat, dst, n)) return;
  thread_local std::vector<double> row;
  if (row.size() < n) row.resize(n);
  loadRow(srcFormat, src, row.data(), n);
  storeRow(dstFormat, row.data(), dst, n);
}

void convertPixels(uint32_t srcFormat, const void* src, size_t srcRowBytes, uint32_t dstFormat, void* dst,
                   size_t dstRowBytes, size_t width, size_t height) {
  auto* s = static_cast<const uint8_t*>(src);
  auto* d = static_cast<uint8_t*>(dst);
  for (size_t y = 0; y < height; ++y) convertPixelRow(srcFormat, s + y * srcRowBytes, dstFormat, d + y * dstRowBytes, width);
}

}  // namespace kiron
