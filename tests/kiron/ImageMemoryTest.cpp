// Decoded image memory: PNG headers that would take more than the limit are
// refused before anything is allocated, and a real image decodes with no
// more than a small multiple of its own size. Each read runs in a forked
// child, so its peak resident size (getrusage) measures that read alone.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/kiron/KRPixelBuffer.h"

namespace {

void putBE(std::string& out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out += char((v >> (8 * i)) & 0xFF);
}

std::string chunk(const std::string& type, const std::string& data) {
  std::string out;
  putBE(out, data.size(), 4);
  out += type + data;
  std::string both = type + data;
  putBE(out, crc32(0, reinterpret_cast<const Bytef*>(both.data()), uInt(both.size())), 4);
  return out;
}

std::string header(uint32_t width, uint32_t height, int bitDepth, int colourType) {
  std::string ihdr;
  putBE(ihdr, width, 4);
  putBE(ihdr, height, 4);
  ihdr += char(bitDepth);
  ihdr += char(colourType);
  ihdr += std::string(3, '\0');
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr);
}

// A PNG of `width` x `height` grey 8-bit zero pixels, compressed as far as
// deflate goes (about 1000 to 1): a decompression bomb.
std::string zeroGreyPNG(uint32_t width, uint32_t height) {
  z_stream z{};
  deflateInit(&z, 9);
  std::string row(width + 1, '\0'), out(1 << 16, '\0'), idat;
  for (uint32_t y = 0; y < height; ++y) {
    z.next_in = reinterpret_cast<Bytef*>(row.data());
    z.avail_in = uInt(row.size());
    int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = uInt(out.size());
      deflate(&z, flush);
      idat.append(out.data(), out.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return header(width, height, 8, 0) + chunk("IDAT", idat) + chunk("IEND", "");
}

struct ChildResult {
  bool read = false;          // a buffer came back
  std::string message;        // else the error's description
  long peakGrowthKB = 0;      // growth of the peak resident size over the read
};

// Reads `path` in a forked child and reports what happened.
ChildResult readInChild(const std::string& path, uint32_t options) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    KRError err{};
    KRPixelBufferRef pixels = KRPixelBufferCreateFromFileAtUTF8Path(path.c_str(), options, &err);
    getrusage(RUSAGE_SELF, &after);
    std::string report = std::to_string(after.ru_maxrss - before.ru_maxrss) + "\n" + (pixels ? "read" : "refused") +
                         "\n" + (err.description ? err.description : "");
    if (write(fds[1], report.data(), report.size()) < 0) _exit(2);
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the reading child failed: " << status;
  ChildResult r;
  size_t a = text.find('\n'), b = text.find('\n', a + 1);
  if (a == std::string::npos || b == std::string::npos) return r;
  r.peakGrowthKB = std::stol(text.substr(0, a));
  r.read = text.substr(a + 1, b - a - 1) == "read";
  r.message = text.substr(b + 1);
  return r;
}

class ImageMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("kiron-image-memory-" + std::to_string(getpid()));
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

constexpr long kRefusalPeakKB = 200 * 1024;

TEST_F(ImageMemory, HostileHeadersAreRefusedWithinASmallPeak) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  };
  const Case cases[] = {
      // 20000 x 20000: 390 KB of file, 1.5 GiB as RGBA8.
      {"bomb.png", zeroGreyPNG(20000, 20000), "over the limit of 1.0 GiB"},
      // A side over the largest texture.
      {"wide.png", zeroGreyPNG(40000, 1), "unsupported size"},
      // 32768 x 32768 16-bit RGBA (32 GiB as doubles) from a few bytes.
      {"huge-header.png",
       header(32768, 32768, 16, 6) + chunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) +
           chunk("IEND", ""),
       "too short for its size"},
  };
  for (const Case& c : cases) {
    ChildResult r = readInChild(write(c.name, c.bytes), 0);
    EXPECT_FALSE(r.read) << c.name;
    EXPECT_NE(r.message.find(c.message), std::string::npos) << c.name << ": " << r.message;
    EXPECT_LT(r.peakGrowthKB, kRefusalPeakKB) << c.name;
  }
}

TEST_F(ImageMemory, LimitIsSettable) {
  KRError err{};
  KRPixelBufferRef zeros = KRPixelBufferCreate(nullptr, 1024, 1024, kKRPixelFormat_RGBA8, &err);
  std::string path = (dir_ / "4mib.png").string();
  ASSERT_TRUE(KRPixelBufferWriteToPNGFileAtUTF8Path(zeros, path.c_str(), 8, &err));
  KRPixelBufferRelease(zeros);
  EXPECT_EQ(KRGetMaximumDecodedImageBytes(), uint64_t(1) << 30);
  KRSetMaximumDecodedImageBytes(4 << 20);
  ChildResult fits = readInChild(path, 0);
  KRSetMaximumDecodedImageBytes((4 << 20) - 1);
  ChildResult over = readInChild(path, 0);
  KRSetMaximumDecodedImageBytes(0);
  EXPECT_EQ(KRGetMaximumDecodedImageBytes(), uint64_t(1) << 30);
  EXPECT_TRUE(fits.read) << fits.message;
  EXPECT_FALSE(over.read);
  EXPECT_NE(over.message.find("too large"), std::string::npos) << over.message;
}

// A 1920 x 1080 16-bit file read as doubles (format 3) and as floats (format
// 4): the peak grows by at most three times the decoded pixels.
TEST_F(ImageMemory, DeepImageDecodesWithinThreeTimesItsSize) {
  KRError err{};
  const int w = 1920, h = 1080;
  KRPixelBufferRef source = KRPixelBufferCreate(nullptr, w, h, kKRPixelFormat_RGBAFloat, &err);
  size_t rowBytes = 0;
  auto* p = static_cast<uint8_t*>(KRPixelBufferLockPixels(source, &rowBytes));
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<float*>(p + size_t(y) * rowBytes);
    for (int x = 0; x < w; ++x) {
      row[4 * x] = float(x) / w;
      row[4 * x + 1] = float(y) / h;
      row[4 * x + 2] = float((x * 7 + y * 3) % 256) / 255.0f;
      row[4 * x + 3] = 1.0f;
    }
  }
  KRPixelBufferUnlockPixels(source);
  std::string path = (dir_ / "hd16.png").string();
  ASSERT_TRUE(KRPixelBufferWriteToPNGFileAtUTF8Path(source, path.c_str(), 16, &err));
  KRPixelBufferRelease(source);
  for (auto [options, bytesPerPixel] : {std::pair<uint32_t, long>{0, 32}, {kKRPixelBufferOption_DeepFilesAsFloat, 16}}) {
    ChildResult r = readInChild(path, options);
    EXPECT_TRUE(r.read) << r.message;
    const long decodedKB = long(w) * h * bytesPerPixel / 1024;
    EXPECT_LE(r.peakGrowthKB, 3 * decodedKB) << "options " << options;
    EXPECT_GE(r.peakGrowthKB, decodedKB / 2) << "the measure should see the pixels themselves";
  }
}

}  // namespace
