// Pixel buffers: PNG files of 8 and 16 bits, the serialized form and its
// refusal of damaged data, locking and the texture made from the pixels.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/kiron/KRHalfFloat.h"
#include "tests/kiron/KironTestSupport.h"

namespace {

// Writes pixel buffers to PNG files or to the serialized form, reads them back and compares. The
// fixture gives each test a scratch directory, filled() makes a small buffer with known values,
// and samePixels() compares two buffers through their locks. Pixel pointers are used only between
// lock and unlock, and buffers returned by create calls are released by the test. A refusal shows
// as a null or false result, and the error record is cleared after each one.
class PixelBufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run at the same time out of each other's files.
    dir_ = std::filesystem::temp_directory_path() / ("kiron-pb-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const char* name) const { return (dir_ / name).string(); }

  // The caller owns the result. Only the three formats tested for below are written; with any
  // other the pixels stay as created.
  static KRPixelBufferRef filled(uint32_t format) {
    KRPixelBufferRef pb = KRPixelBufferCreate(nullptr, 5, 3, format, nullptr);
    size_t rowBytes = 0;
    auto* base = static_cast<uint8_t*>(KRPixelBufferLockPixels(pb, &rowBytes));
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x)
        for (int c = 0; c < 4; ++c) {
          // Gives each component of the image its own value from 0 to 1: the last one has 16 + 3 +
          // 40 = 59, so v is 1 there, or 255 as a byte.
          double v = (x * 4 + c + y * 20) / 59.0;
          uint8_t* row = base + y * rowBytes;
          if (format == kKRPixelFormat_RGBA8) row[x * 4 + c] = uint8_t(v * 255 + 0.5);
          if (format == kKRPixelFormat_RGBAHalf) reinterpret_cast<uint16_t*>(row)[x * 4 + c] = KRHalfFromFloat(float(v));
          if (format == kKRPixelFormat_RGBADouble) reinterpret_cast<double*>(row)[x * 4 + c] = v;
        }
    KRPixelBufferUnlockPixels(pb);
    return pb;
  }

  // Sizes and formats must agree too. Strides may differ, so each row is compared for its visible
  // bytes only, 20 for five RGBA8 pixels, and padding is ignored.
  static bool samePixels(KRPixelBufferRef a, KRPixelBufferRef b) {
    if (KRPixelBufferGetWidth(a) != KRPixelBufferGetWidth(b) || KRPixelBufferGetHeight(a) != KRPixelBufferGetHeight(b) ||
        KRPixelBufferGetPixelFormat(a) != KRPixelBufferGetPixelFormat(b))
      return false;
    size_t ra = 0, rb = 0;
    auto* pa = static_cast<const uint8_t*>(KRPixelBufferLockPixels(a, &ra));
    auto* pbp = static_cast<const uint8_t*>(KRPixelBufferLockPixels(b, &rb));
    size_t row = size_t(KRPixelBufferGetWidth(a)) * KRPixelFormatBytesPerPixel(KRPixelBufferGetPixelFormat(a));
    bool same = true;
    for (int y = 0; y < KRPixelBufferGetHeight(a); ++y) same = same && std::memcmp(pa + y * ra, pbp + y * rb, row) == 0;
    KRPixelBufferUnlockPixels(a);
    KRPixelBufferUnlockPixels(b);
    return same;
  }

  std::filesystem::path dir_;
};

TEST_F(PixelBufferTest, PNGRoundTripAt8And16Bits) {
  KRPixelBufferRef bytes = filled(kKRPixelFormat_RGBA8);
  KRError err{};
  ASSERT_TRUE(KRPixelBufferWriteToPNGFileAtUTF8Path(bytes, path("a.png").c_str(), 8, &err)) << err.description;
  KRPixelBufferRef back = KRPixelBufferCreateFromFileAtUTF8Path(path("a.png").c_str(), 0, &err);
  ASSERT_NE(back, nullptr) << err.description;
  EXPECT_TRUE(samePixels(bytes, back));
  KRPixelBufferRelease(back);

  // 16 bits keep doubles to 1/65535; the file reads back as doubles.
  KRPixelBufferRef doubles = filled(kKRPixelFormat_RGBADouble);
  std::u16string wide = u"b\u00e9.png";
  // An empty name leaves the directory with a trailing separator, so the file name can be
  // appended. The next line widens char by char, which suits ASCII directory names only.
  std::string utf16Path = path("");
  std::u16string full(utf16Path.begin(), utf16Path.end());
  full += wide;
  // Holds a length in 16-bit units and a pointer into full, which must stay unchanged while p is
  // in use.
  KRUTF16String p{full.size(), reinterpret_cast<const uint16_t*>(full.data())};
  ASSERT_TRUE(KRPixelBufferWriteToPNGFileAtPath(doubles, p, 16, &err)) << err.description;
  KRPixelBufferRef wideBack = KRPixelBufferCreateFromFileAtPath(p, 0, &err);
  ASSERT_NE(wideBack, nullptr) << err.description;
  EXPECT_EQ(KRPixelBufferGetPixelFormat(wideBack), uint32_t(kKRPixelFormat_RGBADouble));
  auto* a = static_cast<const double*>(KRPixelBufferLockPixels(doubles, nullptr));
  auto* b = static_cast<const double*>(KRPixelBufferLockPixels(wideBack, nullptr));
  // The 20 values are the first row, so no stride is needed. Rounding to 16 bits is off by at most
  // half a step.
  for (int i = 0; i < 20; ++i) EXPECT_NEAR(a[i], b[i], 0.5 / 65535) << i;
  KRPixelBufferUnlockPixels(doubles);
  KRPixelBufferUnlockPixels(wideBack);
  KRPixelBufferRelease(wideBack);
  KRPixelBufferRelease(doubles);
  KRPixelBufferRelease(bytes);
}

// Images tall enough to be compressed in several pieces at once read back
// exactly, at every kind of level; 16-bit files read as floats keep every
// value.
TEST_F(PixelBufferTest, LargeImagesRoundTripExactlyAtEveryLevel) {
  const int w = 301, h = 1037;
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  KRPixelBufferRef bytes = KRPixelBufferCreate(nullptr, w, h, kKRPixelFormat_RGBA8, nullptr);
  KRPixelBufferRef floats = KRPixelBufferCreate(nullptr, w, h, kKRPixelFormat_RGBAFloat, nullptr);
  size_t rb8 = 0, rbf = 0;
  auto* p8 = static_cast<uint8_t*>(KRPixelBufferLockPixels(bytes, &rb8));
  auto* pf = static_cast<uint8_t*>(KRPixelBufferLockPixels(floats, &rbf));
  // i counts components, so i / 4 is the column. The byte sum wraps past 255, and the noise adds 0
  // to 7.
  for (int y = 0; y < h; ++y)
    for (int i = 0; i < w * 4; ++i) {
      // Smooth with some noise, so the filter and the pieces' windows matter.
      p8[y * rb8 + i] = uint8_t((i / 4 + y) / 3 + (next() >> 29));
      // Each value is k / 65535 with a whole k, so 16 bits hold it exactly and the floats can be
      // compared bit for bit. The second modulo is needed because 65535 plus noise of up to 3
      // would go past 1.
      reinterpret_cast<float*>(pf + y * rbf)[i] = float(((i * 37 + y * 11) % 65536 + (next() >> 30)) % 65536 / 65535.0);
    }
  KRPixelBufferUnlockPixels(bytes);
  KRPixelBufferUnlockPixels(floats);
  KRError err{};
  for (int level : {-1, 0, 1, 6, 9}) {
    SCOPED_TRACE(level);
    ASSERT_TRUE(KRPixelBufferWriteToPNGFileAtUTF8PathWithCompression(bytes, path("big8.png").c_str(), 8, level, &err))
        << err.description;
    KRPixelBufferRef back = KRPixelBufferCreateFromFileAtUTF8Path(path("big8.png").c_str(), 0, &err);
    ASSERT_NE(back, nullptr) << err.description;
    EXPECT_TRUE(samePixels(bytes, back));
    KRPixelBufferRelease(back);

    ASSERT_TRUE(KRPixelBufferWriteToPNGFileAtUTF8PathWithCompression(floats, path("big16.png").c_str(), 16, level, &err))
        << err.description;
    // Without this option a 16-bit file comes back as doubles, and samePixels would fail on the
    // format.
    back = KRPixelBufferCreateFromFileAtUTF8Path(path("big16.png").c_str(), kKRPixelBufferOption_DeepFilesAsFloat, &err);
    ASSERT_NE(back, nullptr) << err.description;
    EXPECT_TRUE(samePixels(floats, back));
    KRPixelBufferRelease(back);
  }
  EXPECT_FALSE(KRPixelBufferWriteToPNGFileAtUTF8PathWithCompression(bytes, path("x.png").c_str(), 8, 10, &err));
  EXPECT_EQ(err.code, kKRError_InvalidArgument);
  KRErrorClear(&err);
  KRPixelBufferRelease(floats);
  KRPixelBufferRelease(bytes);
}

TEST_F(PixelBufferTest, UnreadableFilesAreErrors) {
  KRError err{};
  EXPECT_EQ(KRPixelBufferCreateFromFileAtUTF8Path(path("missing.png").c_str(), 0, &err), nullptr);
  EXPECT_EQ(err.code, kKRError_FileIO);
  KRErrorClear(&err);
  FILE* f = std::fopen(path("junk.png").c_str(), "wb");
  // The signature is right but no valid chunk follows, so the file opens and then fails as bad
  // data rather than as a file error.
  std::fputs("\x89PNG\r\n\x1a\n truncated", f);
  std::fclose(f);
  EXPECT_EQ(KRPixelBufferCreateFromFileAtUTF8Path(path("junk.png").c_str(), 0, &err), nullptr);
  EXPECT_EQ(err.code, kKRError_BadData);
  KRErrorClear(&err);
  KRPixelBufferRef pb = filled(kKRPixelFormat_RGBA8);
  // 12 isn't a depth the writer takes. In the next call the depth is fine, and the missing
  // directory makes it a file error.
  EXPECT_FALSE(KRPixelBufferWriteToPNGFileAtUTF8Path(pb, path("x.png").c_str(), 12, &err));
  EXPECT_EQ(err.code, kKRError_InvalidArgument);
  KRErrorClear(&err);
  EXPECT_FALSE(KRPixelBufferWriteToPNGFileAtUTF8Path(pb, path("no/such/dir.png").c_str(), 8, &err));
  EXPECT_EQ(err.code, kKRError_FileIO);
  KRErrorClear(&err);
  KRPixelBufferRelease(pb);
}

// WithParamInterface adds only the parameter; TestWithParam would bring in a second Test base
// beside the fixture's own.
class SerializedForm : public PixelBufferTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(SerializedForm, RoundTripsAndRefusesDamage) {
  KRPixelBufferRef pb = filled(GetParam());
  void* bytes = nullptr;
  uint64_t length = 0;
  KRError err{};
  ASSERT_TRUE(KRPixelBufferSerialize(pb, &bytes, &length, &err));
  KRPixelBufferRef back = KRPixelBufferCreateFromSerializedData(bytes, length, &err);
  ASSERT_NE(back, nullptr) << err.description;
  EXPECT_TRUE(samePixels(pb, back));
  KRPixelBufferRelease(back);

  auto* data = static_cast<uint8_t*>(bytes);
  // Nothing at all, a few bytes, and all but the last byte: each length must be found too short
  // without reading past it.
  for (uint64_t cut : {uint64_t(0), uint64_t(10), length - 1}) {
    EXPECT_EQ(KRPixelBufferCreateFromSerializedData(data, cut, &err), nullptr) << cut;
    EXPECT_EQ(err.code, kKRError_BadData);
    KRErrorClear(&err);
  }
  data[8] ^= 0x40;  // width no longer matches the pixel byte count
  EXPECT_EQ(KRPixelBufferCreateFromSerializedData(data, length, &err), nullptr);
  EXPECT_EQ(err.code, kKRError_BadData);
  KRErrorClear(&err);
  // Restores the width, so the next refusal is due to the stream alone.
  data[8] ^= 0x40;
  data[length - 3] ^= 0xFF;  // damaged stream
  EXPECT_EQ(KRPixelBufferCreateFromSerializedData(data, length, &err), nullptr);
  KRErrorClear(&err);
  EXPECT_FALSE(KRPixelBufferSerialize(pb, nullptr, &length, &err));
  KRErrorClear(&err);
  kr_free(bytes);
  KRPixelBufferRelease(pb);
}

INSTANTIATE_TEST_SUITE_P(Formats, SerializedForm,
                         ::testing::Values(uint32_t(kKRPixelFormat_RGBA8), uint32_t(kKRPixelFormat_RGBAHalf),
                                           uint32_t(kKRPixelFormat_RGBADouble)));

TEST_F(PixelBufferTest, TextureFollowsThePixelsAfterUnlock) {
  KRPixelBufferRef pb = filled(kKRPixelFormat_RGBA8);
  KRError err{};
  // Borrowed from pb: the test never releases it, and uses it only while pb lives.
  KRTextureRef texture = KRPixelBufferGetTexture(pb, &err);
  ASSERT_NE(texture, nullptr) << err.description;
  EXPECT_EQ(KRTextureGetWidth(texture), 5);
  KRPixelBufferRef read = KRPixelBufferCreate(nullptr, 5, 3, kKRPixelFormat_RGBA8, nullptr);
  ASSERT_TRUE(KRTextureCopyContentsIntoPixelBuffer(texture, read, &err));
  EXPECT_TRUE(samePixels(pb, read));
  auto* base = static_cast<uint8_t*>(KRPixelBufferLockPixels(pb, nullptr));
  // This byte was 0 in filled(), so a 77 read from the texture can only come from this change.
  base[0] = 77;
  KRPixelBufferUnlockPixels(pb);
  EXPECT_EQ(KRPixelBufferGetTexture(pb, &err), texture);  // same texture, new contents
  ASSERT_TRUE(KRTextureCopyContentsIntoPixelBuffer(texture, read, &err));
  EXPECT_EQ(static_cast<uint8_t*>(KRPixelBufferLockPixels(read, nullptr))[0], 77);
  KRPixelBufferUnlockPixels(read);
  KRPixelBufferRelease(read);
  KRPixelBufferRelease(pb);
}

}  // namespace
