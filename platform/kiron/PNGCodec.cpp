// libpng reading and writing. libpng reports errors by longjmp, so the parts
// between setjmp and the end hold only plain data; C++ objects live outside.
#include "platform/kiron/PNGCodec.h"

#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/foundation/Format.h"
#include "platform/kiron/ErrorReporting.h"
#include "platform/kiron/PixelConversion.h"
#include "platform/kiron/Texture.h"

namespace kiron {

namespace {

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Deflate packs at most 1032 bytes into one.
constexpr uint64_t kMaximumDeflateRatio = 1032;

struct ReadInfo {
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0;
  int fileBitsPerPixel = 0;  // as stored, before the conversion to RGBA
  char message[256] = {0};
};

void onPngError(png_structp png, png_const_charp message) {
  auto* info = static_cast<ReadInfo*>(png_get_error_ptr(png));
  if (info) std::snprintf(info->message, sizeof info->message, "%s", message);
  png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

bool readHeader(png_structp png, png_infop info, ReadInfo* out) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  out->width = png_get_image_width(png, info);
  out->height = png_get_image_height(png, info);
  out->bitDepth = png_get_bit_depth(png, info) == 16 ? 16 : 8;
  out->fileBitsPerPixel = png_get_bit_depth(png, info) * png_get_channels(png, info);
  // Every colour type becomes RGBA of the file's depth (8 or 16).
  png_set_expand(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, out->bitDepth == 16 ? 0xFFFF : 0xFF, PNG_FILLER_AFTER);
  if (out->bitDepth == 16) png_set_swap(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return true;
}

// The compressed pixels (at least the packed pixel bits over the deflate
// ratio) fit in the file.
bool fileCanHoldPixels(FILE* file, const ReadInfo& meta) {
  struct stat st {};
  if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return true;  // not a plain file: libpng decides
  uint64_t packedBytes = uint64_t(meta.width) * meta.height * uint64_t(meta.fileBitsPerPixel) / 8;
  return packedBytes / kMaximumDeflateRatio <= uint64_t(st.st_size);
}

bool readRows(png_structp png, png_infop info, png_bytep* rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  png_read_end(png, info);
  return true;
}

bool writeAll(png_structp png, png_infop info, FILE* file, png_uint_32 w, png_uint_32 h, int bits, png_bytep* rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, w, h, bits, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  if (bits == 16) png_set_swap(png);
  png_write_image(png, rows);
  png_write_end(png, info);
  return true;
}

}  // namespace

PixelBuffer* PNGCodec::read(const std::string& path) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) fail(kKRError_FileIO, foundation::format("cannot open %s: %s", path.c_str(), std::strerror(errno)));
  unsigned char signature[8];
  if (std::fread(signature, 1, 8, file.get()) != 8 || png_sig_cmp(signature, 0, 8) != 0)
    fail(kKRError_BadData, foundation::format("%s is not a PNG file", path.c_str()));
  ReadInfo meta;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &meta, onPngError, onPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    throw std::bad_alloc();
  }
  png_init_io(png, file.get());
  png_set_sig_bytes(png, 8);
  // libpng reads ancillary chunks (text, profiles) whole, into memory sized by
  // the chunk's length field, and only warns when that is too large. The
  // pixels need none of them but tRNS: skip the others unread.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  std::unique_ptr<PixelBuffer> pixels;
  std::vector<png_bytep> rows;
  bool ok = readHeader(png, info, &meta);
  if (ok) {
    if (meta.width == 0 || meta.height == 0 || meta.width > 32768 || meta.height > 32768) {
      png_destroy_read_struct(&png, &info, nullptr);
      fail(kKRError_BadData, foundation::format("%s has an unsupported size", path.c_str()));
    }
    // A header may promise far more pixels than the file can hold: refuse
    // it before allocating them.
    if (!fileCanHoldPixels(file.get(), meta)) {
      png_destroy_read_struct(&png, &info, nullptr);
      fail(kKRError_BadData, foundation::format("%s is too short for its size", path.c_str()));
    }
    pixels = std::make_unique<PixelBuffer>(int32_t(meta.width), int32_t(meta.height),
                                           meta.bitDepth == 16 ? kKRPixelFormat_RGBADouble : kKRPixelFormat_RGBA8);
    // 16-bit rows are read into a scratch image, then widened to doubles.
    size_t rowBytes = meta.bitDepth == 16 ? size_t(meta.width) * 8 : pixels->rowBytes();
    static thread_local std::vector<uint8_t> scratch;
    uint8_t* base = pixels->data();
    if (meta.bitDepth == 16) {
      scratch.resize(rowBytes * meta.height);
      base = scratch.data();
    }
    rows.resize(meta.height);
    for (png_uint_32 y = 0; y < meta.height; ++y) rows[y] = base + y * rowBytes;
    ok = readRows(png, info, rows.data());
    if (ok && meta.bitDepth == 16) {
      for (png_uint_32 y = 0; y < meta.height; ++y) {
        auto* src = reinterpret_cast<const uint16_t*>(rows[y]);
        auto* dst = reinterpret_cast<double*>(pixels->data() + y * pixels->rowBytes());
        for (size_t i = 0; i < size_t(meta.width) * 4; ++i) dst[i] = src[i] / 65535.0;
      }
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) fail(kKRError_BadData, foundation::format("cannot read PNG file %s: %s", path.c_str(), meta.message));
  return pixels.release();
}

void PNGCodec::write(const PixelBuffer& pixels, const std::string& path, int bitsPerChannel) {
  require(bitsPerChannel == 8 || bitsPerChannel == 16, foundation::format("%i bits per channel", bitsPerChannel));
  size_t w = size_t(pixels.width()), h = size_t(pixels.height());
  size_t rowBytes = w * 4 * (bitsPerChannel / 8);
  std::vector<uint8_t> image(rowBytes * h);
  if (bitsPerChannel == 8) {
    convertPixels(pixels.pixelFormat(), pixels.data(), pixels.rowBytes(), kKRPixelFormat_RGBA8, image.data(),
                  rowBytes, w, h);
  } else {
    std::vector<double> row(w * 4);
    for (size_t y = 0; y < h; ++y) {
      convertPixelRow(pixels.pixelFormat(), pixels.data() + y * pixels.rowBytes(), kKRPixelFormat_RGBADouble,
                      row.data(), w);
      auto* dst = reinterpret_cast<uint16_t*>(image.data() + y * rowBytes);
      for (size_t i = 0; i < w * 4; ++i) {
        double v = row[i];
        dst[i] = !(v > 0.0) ? 0 : v >= 1.0 ? 65535 : uint16_t(v * 65535.0 + 0.5);
      }
    }
  }
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) fail(kKRError_FileIO, foundation::format("cannot create %s: %s", path.c_str(), std::strerror(errno)));
  ReadInfo meta;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &meta, onPngError, onPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    throw std::bad_alloc();
  }
  std::vector<png_bytep> rows(h);
  for (size_t y = 0; y < h; ++y) rows[y] = image.data() + y * rowBytes;
  bool ok = writeAll(png, info, file.get(), png_uint_32(w), png_uint_32(h), bitsPerChannel, rows.data());
  png_destroy_write_struct(&png, &info);
  bool closed = std::fclose(file.release()) == 0;
  if (!ok || !closed)
    fail(kKRError_FileIO, foundation::format("cannot write PNG file %s: %s", path.c_str(),
                                             ok ? std::strerror(errno) : meta.message));
}

}  // namespace kiron
