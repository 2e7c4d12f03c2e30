// Pixel data from outside: a serialized buffer or PNG header promising far
// more pixels than its bytes can hold is refused before the pixels are
// allocated (a 60-byte input once asked for 32 GB); files that really are
// that compressible still read. Long program texts (tens of thousands of
// registers or literals, which once took minutes to parse) read correctly.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/kiron/KRFPClosure.h"
#include "platform/kiron/KRPixelBuffer.h"
#include "platform/kiron/KRPool.h"
#include "platform/kiron/KRRef.h"
#include "platform/kiron/KRShaderConverter.h"

namespace {

void putLE(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += char((v >> (8 * i)) & 0xFF);
}
void putBE(std::string& out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out += char((v >> (8 * i)) & 0xFF);
}

uint32_t crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::string chunk(const std::string& type, const std::string& data) {
  std::string out;
  putBE(out, data.size(), 4);
  out += type + data;
  putBE(out, crc32(type + data), 4);
  return out;
}

std::string errorText(KRError& err) {
  std::string text = err.description ? err.description : "";
  KRErrorClear(&err);
  return text;
}

class PixelReaderLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("kiron-limits-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string write(const char* name, const std::string& bytes) const {
    std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::filesystem::path dir_;
};

TEST_F(PixelReaderLimits, SerializedHeaderPromisingMorePixelsThanItsBytesIsRefused) {
  // 32768 x 32768 doubles (32 GB) from an 8-byte "compressed" tail.
  std::string forged = "KRPB";
  putLE(forged, 1, 4);
  putLE(forged, 32768, 4);
  putLE(forged, 32768, 4);
  putLE(forged, kKRPixelFormat_RGBADouble, 4);
  putLE(forged, uint64_t(32768) * 32768 * 32, 8);
  putLE(forged, 8, 8);
  forged += std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8);
  KRError err{};
  EXPECT_EQ(KRPixelBufferCreateFromSerializedData(forged.data(), forged.size(), &err), nullptr);
  EXPECT_NE(errorText(err).find("too small for the pixels"), std::string::npos);
}

TEST_F(PixelReaderLimits, MaximallyCompressibleSerializedBufferStillReads) {
  KRError err{};
  KRPixelBufferRef zeros = KRPixelBufferCreate(nullptr, 1024, 1024, kKRPixelFormat_RGBA8, &err);
  ASSERT_NE(zeros, nullptr);
  void* bytes = nullptr;
  uint64_t length = 0;
  ASSERT_TRUE(KRPixelBufferSerialize(zeros, &bytes, &length, &err));
  KRPixelBufferRef back = KRPixelBufferCreateFromSerializedData(bytes, length, &err);
  EXPECT_NE(back, nullptr) << errorText(err);
  KRPixelBufferRelease(back);
  kr_free(bytes);
  KRPixelBufferRelease(zeros);
}

TEST_F(PixelReaderLimits, PNGHeaderPromisingMorePixelsThanTheFileIsRefused) {
  std::string ihdr;
  putBE(ihdr, 32768, 4);
  putBE(ihdr, 32768, 4);
  ihdr += std::string("\x10\x06\x00\x00\x00", 5);  // 16-bit RGBA: 8 GB as stored, 32 GB as doubles
  std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) +
                    chunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) + chunk("IEND", "");
  KRError err{};
  EXPECT_EQ(KRPixelBufferCreateFromFileAtUTF8Path(write("forged.png", png).c_str(), 0, &err), nullptr);
  EXPECT_NE(errorText(err).find("too short for its size"), std::string::npos);
}

TEST_F(PixelReaderLimits, MaximallyCompressiblePNGStillReads) {
  KRError err{};
  KRPixelBufferRef zeros = KRPixelBufferCreate(nullptr, 2048, 2048, kKRPixelFormat_RGBA8, &err);
  ASSERT_NE(zeros, nullptr);
  std::string path = (dir_ / "zeros.png").string();
  ASSERT_TRUE(KRPixelBufferWriteToPNGFileAtUTF8Path(zeros, path.c_str(), 8, &err)) << errorText(err);
  KRPixelBufferRef back = KRPixelBufferCreateFromFileAtUTF8Path(path.c_str(), 0, &err);
  EXPECT_NE(back, nullptr) << errorText(err);
  if (back) {
    EXPECT_EQ(KRPixelBufferGetWidth(back), 2048);
  }
  KRPixelBufferRelease(back);
  KRPixelBufferRelease(zeros);
}

// A text chunk's length once sized an allocation (1.3 GB from a 104-byte
// file; the file is kept in fuzz/corpus/fuzz_png/, where the fuzz run's
// allocation limit checks it). Chunks the pixels do not need are skipped
// unread; a palette's transparency still applies.
TEST_F(PixelReaderLimits, PNGTextChunksAreSkippedUnread) {
  std::string ihdr;
  putBE(ihdr, 1, 4);
  putBE(ihdr, 1, 4);
  ihdr += std::string("\x08\x03\x00\x00\x00", 5);  // 8-bit palette
  const std::string head = std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr);
  std::string huge;
  putBE(huge, 0x504E470D, 4);  // 1.3 GB claimed, a few bytes present
  huge += "iTXtPNG\r\n";
  KRError err{};
  EXPECT_EQ(KRPixelBufferCreateFromFileAtUTF8Path(write("huge-text.png", head + huge).c_str(), 0, &err), nullptr);
  EXPECT_NE(errorText(err).find("cannot read PNG file"), std::string::npos);

  const std::string png = head + chunk("tEXt", std::string("Comment\0hello", 13)) +
                          chunk("PLTE", std::string("\x10\x20\x30", 3)) + chunk("tRNS", std::string("\x40", 1)) +
                          chunk("iTXt", std::string("Title\0\0\0\0\0x", 11)) +
                          chunk("IDAT", std::string("\x78\x9c\x63\x60\x00\x00\x00\x02\x00\x01", 10)) +
                          chunk("IEND", "");
  KRPixelBufferRef pixels = KRPixelBufferCreateFromFileAtUTF8Path(write("text.png", png).c_str(), 0, &err);
  ASSERT_NE(pixels, nullptr) << errorText(err);
  size_t rowBytes = 0;
  const auto* p = static_cast<const uint8_t*>(KRPixelBufferLockPixels(pixels, &rowBytes));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), 4), std::string("\x10\x20\x30\x40", 4));
  KRPixelBufferUnlockPixels(pixels);
  KRPixelBufferRelease(pixels);
}

// 20000 registers, each one more than the last.
TEST(LongPrograms, ClosureWithManyRegistersRuns) {
  const int n = 20000;
  std::string text = "!!ARBfp1.0\nMOV r2, 1.0;\n";
  for (int i = 3; i <= n; ++i) text += "ADD r" + std::to_string(i) + ", r" + std::to_string(i - 1) + ", 1.0;\n";
  text += "MOV r1, r" + std::to_string(n) + ";\nEND";
  KRFPClosureRef closure = KRFPClosureCreateWithString(text.c_str(), text.size());
  ASSERT_NE(closure, nullptr);
  KRRGBA out{};
  ASSERT_TRUE(KRFPClosureExecuteWithContext(closure, &out, nullptr, 0));
  EXPECT_EQ(out.r, double(n - 1));
  KRFPClosureDestroy(closure);
}

// 20000 distinct literals pool four to a constant register.
TEST(LongPrograms, ConverterWithManyLiteralsPoolsThem) {
  const int n = 20000;
  std::string text = "TEMP a;\n";
  for (int i = 0; i < n; ++i) text += "ADD a, a, " + std::to_string(i) + ".5;\n";
  text += "mov oC0, a;\n";
  KRPoolRef pool = KRPoolCreateForThread();
  char* out = nullptr;
  KRError err{};
  ASSERT_TRUE(KRConvertShaderString_OpenGLARBfp_to_D3DPS_(text.c_str(), "ps_3_0", &out, nullptr, &err)) << errorText(err);
  std::string assembly = out;
  kr_free(out);
  KRPoolRelease(pool);
  EXPECT_NE(assembly.find("add r0, r0, c0.x\n"), std::string::npos);
  EXPECT_NE(assembly.find("add r0, r0, c4999.w\n"), std::string::npos);  // the last literal
  EXPECT_NE(assembly.find("def c4999, 19996.5, 19997.5, 19998.5, 19999.5\n"), std::string::npos);
}

}  // namespace
