// One-channel textures over caller memory (bytes and floats, padded rows):
// drawn, each reads as r = g = b = the value with alpha 1 (bytes) or 0
// (floats); bad rows and formats are refused, and so is a read-back.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/kiron/KRPixelBuffer.h"
#include "platform/kiron/KRSurface.h"
#include "platform/kiron/KRTexture.h"
#include "tests/kiron/KironTestSupport.h"

namespace {

// Draws one-channel textures onto a float surface and reads the surface back, because the texture
// itself refuses to be read. The first test runs the same checks over a byte and a float format,
// picking the data and the expected values inside one loop. The second gives bad and borderline
// arguments to the same create call.
class OneChannelTextureTest : public kirontest::GPUTest {};

TEST_F(OneChannelTextureTest, BytesAndFloatsReadAsGreyWithTheirAlpha) {
  const int w = 3, h = 2;
  // Rows of 16 bytes: padding after each row must not be read.
  std::vector<uint8_t> bytes(16 * h, 0xEE);
  const uint8_t values[h][w] = {{0, 51, 255}, {102, 204, 1}};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) bytes[size_t(16 * y + x)] = values[y][x];
  // Four floats a row and three used: the fourth keeps -9, which would show up if padding were
  // drawn.
  std::vector<float> floats(4 * h, -9.0f);  // 16-byte rows again
  const float fvalues[h][w] = {{-0.5f, 0.25f, 2.0f}, {0.0f, 1.0f, 0.125f}};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) floats[size_t(4 * y + x)] = fvalues[y][x];

  for (uint32_t format : {uint32_t(kKRTextureFormat_Gray8), uint32_t(kKRTextureFormat_GrayFloat)}) {
    const bool isByte = format == kKRTextureFormat_Gray8;
    KRError err{};
    KRTextureRef t = KRTextureCreateWithData(w, h, format, isByte ? (const void*)bytes.data() : floats.data(), 16, 5,
                                             &err);
    ASSERT_TRUE(t) << (err.description ? err.description : "");
    EXPECT_EQ(KRTextureGetPixelFormat(t), format);
    // The target holds floats, since -0.5 and 2.0 must arrive unclamped for the comparison below.
    KRSurfaceRef s = KRSurfaceCreate(w, h, kKRPixelFormat_RGBAFloat, nullptr);
    ASSERT_TRUE(KRSurfaceCopyTexture(s, t, nullptr));
    const kirontest::Pixels px = kirontest::readSurface(s);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // A byte is read as its fraction of 255, so 51 becomes 0.2; floats come through as they
        // are.
        const float want = isByte ? float(values[y][x]) / 255.0f : fvalues[y][x];
        const float* p = &px[size_t(4 * (y * w + x))];
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], want, 1e-6) << format << " at " << x << "," << y;
        EXPECT_EQ(p[3], isByte ? 1.0f : 0.0f);
      }
    // The size matches the texture, so the refusal can't come from the dimensions.
    KRPixelBufferRef pb = KRPixelBufferCreate(nullptr, w, h, kKRPixelFormat_RGBAFloat, nullptr);
    KRError readErr{};
    EXPECT_FALSE(KRTextureCopyContentsIntoPixelBuffer(t, pb, &readErr));
    EXPECT_NE(readErr.code, 0);
    KRErrorClear(&readErr);
    KRPixelBufferRelease(pb);
    KRSurfaceRelease(s);
    KRTextureRelease(t);
    KRErrorClear(&err);
  }
}

TEST_F(OneChannelTextureTest, ShortRowsAndUnknownFormatsAreRefused) {
  std::vector<float> floats(64, 0.5f);
  // Four floats take 16 bytes: 15 is too short, and 18 is long enough but not a whole number of
  // floats. The unknown formats get a roomy 64 bytes, so the row length can't be what refuses
  // them.
  struct Row {
    uint32_t format;
    size_t rowBytes;
  } rows[] = {{kKRTextureFormat_GrayFloat, 4 * 4 - 1}, {kKRTextureFormat_GrayFloat, 4 * 4 + 2},
              {kKRTextureFormat_Gray8, 3}, {0x101, 64}, {0x103, 64}};
  for (const Row& row : rows) {
    KRError err{};
    KRTextureRef t = KRTextureCreateWithData(4, 2, row.format, floats.data(), row.rowBytes, 0, &err);
    EXPECT_FALSE(t) << row.format << " " << row.rowBytes;
    EXPECT_NE(err.code, 0);
    KRErrorClear(&err);
    KRTextureRelease(t);
  }
  KRError err{};
  // Without pixels there are no rows to measure, so 0 row bytes is accepted.
  KRTextureRef zero = KRTextureCreateWithData(4, 2, kKRTextureFormat_Gray8, nullptr, 0, 0, &err);
  EXPECT_TRUE(zero) << (err.description ? err.description : "");
  KRErrorClear(&err);
  KRTextureRelease(zero);
}

}  // namespace
