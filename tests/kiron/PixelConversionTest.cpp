// Row conversions between the pixel formats: exact 8-bit round trips,
// half-float precision, clamping, premultiplication, and large images split
// over threads giving the same bytes as one row at a time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/kiron/KRHalfFloat.h"
#include "platform/kiron/KRTypes.h"
#include "platform/kiron/PixelConversion.h"

using namespace kiron;

namespace {

// Checks conversions against exact values, against a trip there and back, or against a second way
// of doing the same work. convert() turns one row into a tightly packed byte vector and as() gives
// such bytes back as typed components, so the tests can chain conversions. Widths are in pixels of
// four components, which is why component counts are divided by 4. The last test sets
// convertPixels against convertPixelRow for every pair of the formats named here.
constexpr uint32_t k8 = kKRPixelFormat_RGBA8, kHalf = kKRPixelFormat_RGBAHalf, kDouble = kKRPixelFormat_RGBADouble,
                   kFloat = kKRPixelFormat_RGBAFloat, k16 = kPixelConversionFormat_RGBA16;

std::vector<uint8_t> convert(uint32_t from, const void* src, uint32_t to, size_t width,
                             PixelAlphaMode alpha = kAlphaUnchanged) {
  std::vector<uint8_t> out(width * bytesPerConvertedPixel(to));
  convertPixelRow(from, src, to, out.data(), width, alpha);
  return out;
}

// Copies into a typed vector instead of casting the byte storage. The byte count must be a
// multiple of sizeof(T): the division drops a remainder that memcpy would still copy.
template <typename T>
std::vector<T> as(const std::vector<uint8_t>& bytes) {
  std::vector<T> v(bytes.size() / sizeof(T));
  std::memcpy(v.data(), bytes.data(), bytes.size());
  return v;
}

std::vector<uint8_t> everyByte() {
  std::vector<uint8_t> v(256);
  for (int i = 0; i < 256; ++i) v[i] = uint8_t(i);
  return v;  // 64 pixels
}

TEST(PixelConversion, EightBitRoundTripsAreExactThroughEveryFormat) {
  const std::vector<uint8_t> bytes = everyByte();
  // Half is the coarsest of the four near 1, where it is off by at most 1/4096. That is far less
  // than half an 8-bit step, 1/510, so rounding finds the byte again.
  for (uint32_t middle : {kFloat, kHalf, kDouble, k16}) {
    std::vector<uint8_t> wide = convert(k8, bytes.data(), middle, 64);
    EXPECT_EQ(convert(middle, wide.data(), k8, 64), bytes) << "through format " << middle;
  }
}

TEST(PixelConversion, EightBitValuesBecomeTheNearestFloatOfTheirFraction) {
  const std::vector<uint8_t> bytes = everyByte();
  std::vector<float> f = as<float>(convert(k8, bytes.data(), kFloat, 64));
  for (int i = 0; i < 256; ++i) ASSERT_EQ(f[i], float(i / 255.0)) << i;
}

TEST(PixelConversion, SixteenBitRoundTripsAreExactThroughFloat) {
  std::vector<uint16_t> all(65536);
  for (size_t i = 0; i < all.size(); ++i) all[i] = uint16_t(i);
  std::vector<uint8_t> f = convert(k16, all.data(), kFloat, all.size() / 4);
  EXPECT_EQ(as<uint16_t>(convert(kFloat, f.data(), k16, all.size() / 4)), all);
  std::vector<float> values = as<float>(f);
  for (size_t i = 0; i < all.size(); i += 97) EXPECT_NEAR(values[i], i / 65535.0, 1e-7) << i;
}

TEST(PixelConversion, HalfTargetsRoundWithinHalfPrecision) {
  std::vector<float> values;
  for (int i = -300; i < 300; ++i) values.push_back(float(i) * 0.0137f);
  std::vector<float> back = as<float>(convert(kHalf, convert(kFloat, values.data(), kHalf, values.size() / 4).data(),
                                              kFloat, values.size() / 4));
  for (size_t i = 0; i < values.size(); ++i) {
    // A half keeps 11 significant bits, so the error allowed grows with the value, up to 1/2048 of
    // it.
    EXPECT_NEAR(back[i], values[i], std::fabs(values[i]) * (1.0 / 2048) + 1e-7) << values[i];
    EXPECT_EQ(KRHalfFromFloat(values[i]), KRHalfFromFloat(back[i]));  // round to nearest even
  }
}

TEST(PixelConversion, IntegerTargetsClampAndMapNaNToZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const float in[8] = {-0.5f, nan, 2.0f, inf, 0.51f / 255, 0.49f / 255, 1.0f - 0.4f / 255, -inf};
  // 0.51 of a step rounds up to 1, 0.49 down to 0, and 254.6 up to 255. A 16-bit step is 257 times
  // finer: 0.51 * 257 = 131.07 gives 131, and 65535 - 102.8 gives 65432.
  EXPECT_EQ(convert(kFloat, in, k8, 2), (std::vector<uint8_t>{0, 0, 255, 255, 1, 0, 255, 0}));
  EXPECT_EQ(as<uint16_t>(convert(kFloat, in, k16, 2)),
            (std::vector<uint16_t>{0, 0, 65535, 65535, 131, 126, 65432, 0}));
}

TEST(PixelConversion, PremultipliesAndUnpremultipliesColourOnly) {
  const float straight[8] = {0.5f, 1.0f, 0.25f, 0.5f, 0.8f, 0.4f, 0.2f, 0.0f};
  std::vector<float> pre = as<float>(convert(kFloat, straight, kFloat, 2, kAlphaPremultiply));
  // The second pixel has alpha 0, so its colour is lost here and can't be brought back below.
  EXPECT_EQ(pre, (std::vector<float>{0.25f, 0.5f, 0.125f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f}));
  std::vector<float> back = as<float>(convert(kFloat, pre.data(), kFloat, 2, kAlphaUnpremultiply));
  // Alpha 0 keeps colour 0 instead of dividing by zero.
  EXPECT_EQ(back, (std::vector<float>{0.5f, 1.0f, 0.25f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f}));
  const uint8_t bytes[4] = {255, 128, 0, 128};
  EXPECT_EQ(convert(k8, bytes, k8, 1, kAlphaPremultiply), (std::vector<uint8_t>{128, 64, 0, 128}));
  std::vector<uint16_t> half = as<uint16_t>(convert(k8, bytes, kHalf, 1, kAlphaPremultiply));
  EXPECT_NEAR(KRFloatFromHalf(half[0]), 128 / 255.0, 1.0 / 2048);
}

TEST(PixelConversion, ConvertsInPlaceBetweenFloatRows) {
  std::vector<float> p = {0.5f, 0.25f, 1.0f, 0.5f};
  // Source and target are the same row, so the conversion has to read a pixel's components before
  // it overwrites them.
  convertPixelRow(kFloat, p.data(), kFloat, p.data(), 1, kAlphaPremultiply);
  EXPECT_EQ(p, (std::vector<float>{0.25f, 0.125f, 0.5f, 0.5f}));
}

// Every pair of formats, on an image large enough to be split over threads
// and with padded rows, against the same conversion one row at a time.
TEST(PixelConversion, LargeImagesMatchRowByRowConversion) {
  const size_t w = 701, h = 211;
  const uint32_t formats[] = {k8, kHalf, kDouble, kFloat, k16};
  for (uint32_t from : formats) {
    // The 24 bytes of padding here and the 8 in the target are multiples of every component size,
    // so rows stay aligned even for doubles.
    const size_t srcRow = w * bytesPerConvertedPixel(from) + 24;
    std::vector<uint8_t> src(srcRow * h);
    std::vector<float> seed(w * 4);
    for (size_t y = 0; y < h; ++y) {
      // Runs from -0.1 to about 1.07, so the integer formats have to clamp at both ends.
      for (size_t i = 0; i < seed.size(); ++i) seed[i] = float((i * 7 + y * 13) % 300) / 256.0f - 0.1f;
      convertPixelRow(kFloat, seed.data(), from, src.data() + y * srcRow, w);
    }
    for (uint32_t to : formats) {
      for (PixelAlphaMode alpha : {kAlphaUnchanged, kAlphaPremultiply}) {
        const size_t dstRow = w * bytesPerConvertedPixel(to) + 8;
        // Both start with the same filler, so comparing the whole vectors also shows a write into
        // the padding by one side only.
        std::vector<uint8_t> whole(dstRow * h, 0xAB), rows(dstRow * h, 0xAB);
        convertPixels(from, src.data(), srcRow, to, whole.data(), dstRow, w, h, alpha);
        for (size_t y = 0; y < h; ++y)
          convertPixelRow(from, src.data() + y * srcRow, to, rows.data() + y * dstRow, w, alpha);
        ASSERT_EQ(whole, rows) << from << " -> " << to << " alpha " << alpha;
      }
    }
  }
}

}  // namespace
