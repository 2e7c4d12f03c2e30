// Uploads and read-backs on the real GL implementation: surfaces keep their
// own format, 8-bit data survives float and half storage exactly, and large
// images (converted on several threads) arrive whole.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/kiron/KRHalfFloat.h"
#include "tests/kiron/KironTestSupport.h"

using namespace kirontest;

namespace {

class TransferTest : public GPUTest {
 protected:
  // Reads `surfaceOrTexture` into a new pixel buffer of `format`; rows packed.
  static std::vector<uint8_t> readBack(KRTextureRef texture, uint32_t format) {
    // The buffer takes the texture's size, since the copy does not scale.
    int w = KRTextureGetWidth(texture), h = KRTextureGetHeight(texture);
    KRError err{};
    KRPixelBufferRef pb = KRPixelBufferCreate(nullptr, w, h, format, &err);
    EXPECT_TRUE(KRTextureCopyContentsIntoPixelBuffer(texture, pb, &err)) << (err.description ? err.description : "");
    KRErrorClear(&err);
    size_t rowBytes = 0, bpp = KRPixelFormatBytesPerPixel(format);
    auto* base = static_cast<const uint8_t*>(KRPixelBufferLockPixels(pb, &rowBytes));
    std::vector<uint8_t> out(size_t(w) * h * bpp);
    // Rows in a pixel buffer may be longer than their pixels, so they are copied one by one and
    // the padding is dropped. An RGBA8 row of 640 pixels fills 2560 bytes of the result whatever
    // rowBytes is, which lets callers compare whole vectors.
    for (int y = 0; y < h; ++y) std::memcpy(out.data() + size_t(y) * w * bpp, base + y * rowBytes, size_t(w) * bpp);
    KRPixelBufferUnlockPixels(pb);
    KRPixelBufferRelease(pb);
    return out;
  }
  static KRTextureRef upload(int w, int h, uint32_t storage, uint32_t format, const void* data) {
    // The texture is created empty and filled afterwards, because the storage format and the
    // format of the data are chosen separately. The source rows must be packed, and the caller
    // releases the texture.
    KRTextureRef t = KRTextureCreateWithData(w, h, storage, nullptr, 0, 0, nullptr);
    EXPECT_NE(t, nullptr);
    KRError err{};
    EXPECT_TRUE(KRTextureReplaceContents(t, data, size_t(w) * KRPixelFormatBytesPerPixel(format), format, &err))
        << (err.description ? err.description : "");
    KRErrorClear(&err);
    return t;
  }
};

// 640 x 240 pixels: above the size at which conversions go parallel.
constexpr int kW = 640, kH = 240;

std::vector<uint8_t> bytePattern() {
  std::vector<uint8_t> v(size_t(kW) * kH * 4);
  // 131 is odd, so the first term runs through all 256 byte values. It repeats every 256 bytes,
  // and a row is 2560 bytes, so alone it would make all rows equal and hide a misplaced one. The
  // second term adds 1 more after each 4099 bytes: index 3 gives 137, index 4099 gives 138.
  for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t((i * 131 + i / 4099) & 0xFF);
  return v;
}

TEST_F(TransferTest, EightBitDataSurvivesEveryStorageFormatExactly) {
  const std::vector<uint8_t> bytes = bytePattern();
  // Half floats are the tightest case. Below 1 they are at most 1/2048 apart, far finer than the
  // 1/255 between byte values, so rounding back finds the same byte.
  for (uint32_t storage : {kKRPixelFormat_RGBA8, kKRPixelFormat_RGBAHalf, kKRPixelFormat_RGBAFloat}) {
    KRTextureRef t = upload(kW, kH, storage, kKRPixelFormat_RGBA8, bytes.data());
    EXPECT_EQ(readBack(t, kKRPixelFormat_RGBA8), bytes) << "storage " << storage;
    KRTextureRelease(t);
  }
}

// GL widens 8-bit uploads itself, to within one unit in the last place of
// v / 255 (Mesa multiplies by a float reciprocal).
TEST_F(TransferTest, EightBitDataInAFloatTextureReadsAsItsFractions) {
  const std::vector<uint8_t> bytes = bytePattern();
  KRTextureRef t = upload(kW, kH, kKRPixelFormat_RGBAFloat, kKRPixelFormat_RGBA8, bytes.data());
  std::vector<uint8_t> raw = readBack(t, kKRPixelFormat_RGBAFloat);
  std::vector<float> f(raw.size() / 4);
  std::memcpy(f.data(), raw.data(), raw.size());
  // A step of 7 shares no factor with the 4 channels, so the sample still visits red, green, blue
  // and alpha.
  for (size_t i = 0; i < f.size(); i += 7) {
    const float exact = float(bytes[i] / 255.0);
    // The allowance is the gap from the exact value to the next float above it, so it grows and
    // shrinks with the value.
    ASSERT_LE(std::fabs(f[i] - exact), std::nextafter(exact, 2.0f) - exact) << i;
  }
  KRTextureRelease(t);
}

TEST_F(TransferTest, FloatAndDoubleDataInAHalfTextureKeepHalfPrecision) {
  std::vector<float> f(size_t(kW) * kH * 4);
  // The values run from -1000/397 to 1000/397, about -2.52 to 2.52, so signs and numbers beyond 1
  // are covered. Dividing by 397 leaves most of them without an exact half float, which makes the
  // rounding visible.
  for (size_t i = 0; i < f.size(); ++i) f[i] = float(int(i % 2001) - 1000) / 397.0f;
  std::vector<double> d(f.begin(), f.end());
  for (uint32_t format : {kKRPixelFormat_RGBAFloat, kKRPixelFormat_RGBADouble}) {
    const void* data = format == kKRPixelFormat_RGBAFloat ? static_cast<const void*>(f.data()) : d.data();
    KRTextureRef t = upload(kW, kH, kKRPixelFormat_RGBAHalf, format, data);
    std::vector<uint8_t> raw = readBack(t, kKRPixelFormat_RGBADouble);
    std::vector<double> back(raw.size() / 8);
    std::memcpy(back.data(), raw.data(), raw.size());
    // Rounding to a half float is off by at most 1/2048 of the value. For 2.5 the limit is about
    // 0.0012, while halves there are 1/512 apart and so err by at most 0.00098. The small constant
    // keeps the limit above zero for the value 0.
    for (size_t i = 0; i < f.size(); i += 5)
      ASSERT_NEAR(back[i], f[i], std::fabs(f[i]) / 2048 + 1e-7) << "format " << format << " value " << i;
    KRTextureRelease(t);
  }
}

TEST_F(TransferTest, SurfacesStoreTheirOwnFormat) {
  const struct {
    uint32_t created, stored;
  } cases[] = {{kKRPixelFormat_RGBA8, kKRPixelFormat_RGBA8},
               {kKRPixelFormat_RGBAHalf, kKRPixelFormat_RGBAHalf},
               {kKRPixelFormat_RGBADouble, kKRPixelFormat_RGBAFloat},
               {kKRPixelFormat_RGBAFloat, kKRPixelFormat_RGBAFloat}};
  for (const auto& c : cases) {
    KRSurfaceRef s = KRSurfaceCreate(8, 4, c.created, nullptr);
    ASSERT_NE(s, nullptr);
    // The surface reports the format it was asked for even where its texture holds another: one
    // created as double says double, but its texture is float.
    EXPECT_EQ(KRSurfaceGetPixelFormat(s), c.created);
    EXPECT_EQ(KRTextureGetPixelFormat(KRSurfaceGetTexture(s)), c.stored);
    KRSurfaceRelease(s);
  }
}

TEST_F(TransferTest, AnEightBitSurfaceRendersAndReadsBackItsBytes) {
  KRSurfaceRef s = KRSurfaceCreate(kW, kH, kKRPixelFormat_RGBA8, nullptr);
  ASSERT_NE(s, nullptr);
  // 0.2 * 255 = 51, 0.6 * 255 = 153: values 8-bit storage holds exactly;
  // 1.5 clamps to 1.
  KRShaderRef shader = compile("!!ARBfp1.0\nMOV result.color, {0.2, 0.6, 1.5, 1.0};\nEND");
  drawPass(s, shader);
  // The whole image is read back, not one pixel, so a strip lost in a conversion split over
  // threads would show.
  std::vector<uint8_t> bytes = readBack(KRSurfaceGetTexture(s), kKRPixelFormat_RGBA8);
  for (size_t i = 0; i < bytes.size(); i += 4) {
    ASSERT_EQ(bytes[i], 51);
    ASSERT_EQ(bytes[i + 1], 153);
    ASSERT_EQ(bytes[i + 2], 255);
    ASSERT_EQ(bytes[i + 3], 255);
  }
  Pixels f = readSurface(s);
  // Reading as floats gives the stored byte's fraction, 51 / 255, and not the 0.2 the shader wrote
  // by another route.
  EXPECT_EQ(f[0], float(51 / 255.0));
  KRShaderRelease(shader);
  KRSurfaceRelease(s);
}

}  // namespace
