// libpng reading and writing. libpng reports errors by longjmp, so the
// functions that call it between setjmp and their return hold only plain
// data; C++ objects live in their callers.
#include "platform/kiron/PNGCodec.h"

#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <vector>

#include "platform/foundation/Format.h"
#include "platform/foundation/OutputFile.h"
#include "platform/kiron/ErrorReporting.h"
#include "platform/kiron/ImageMemoryLimit.h"
#include "platform/kiron/PixelConversion.h"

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

// Rows converted for the encoder at a time, and the image height from which
// a second thread converts the next band while one is encoded.
constexpr size_t kBandRows = 64;
constexpr size_t kThreadedRows = 256;

struct CodecState {
  foundation::OutputFile* output = nullptr;  // writing
  char message[256] = {0};
};

void onPngError(png_structp png, png_const_charp message) {
  auto* state = static_cast<CodecState*>(png_get_error_ptr(png));
  if (state) std::snprintf(state->message, sizeof state->message, "%s", message);
  png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

struct ReadStructs {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~ReadStructs() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

struct WriteStructs {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~WriteStructs() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

struct Header {
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0;
  int fileBitsPerPixel = 0;  // as stored, before the conversion to RGBA
  int passes = 1;
};

bool readHeader(png_structp png, png_infop info, Header* out) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  out->width = png_get_image_width(png, info);
  out->height = png_get_image_height(png, info);
  out->bitDepth = png_get_bit_depth(png, info) == 16 ? 16 : 8;
  out->fileBitsPerPixel = png_get_bit_depth(png, info) * png_get_channels(png, info);
  // Every colour type becomes RGBA of the file's depth (8 or 16), 16-bit
  // samples in the machine's byte order.
  png_set_expand(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, out->bitDepth == 16 ? 0xFFFF : 0xFF, PNG_FILLER_AFTER);
  if (out->bitDepth == 16) png_set_swap(png);
  out->passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return true;
}

// The compressed pixels (at least the packed pixel bits over the deflate
// ratio) fit in the file.
bool fileCanHoldPixels(FILE* file, const Header& header) {
  struct stat st {};
  if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return true;  // not a plain file: libpng decides
  uint64_t packedBytes = uint64_t(header.width) * header.height * uint64_t(header.fileBitsPerPixel) / 8;
  return packedBytes / kMaximumDeflateRatio <= uint64_t(st.st_size);
}

// Widens a row of 16-bit samples, stored at the row's start, to the deep
// format in place: from the last value down, so no sample is overwritten
// before it is read.
void widenToDouble(uint8_t* row, size_t count) {
  for (size_t i = count; i-- > 0;) {
    uint16_t v;
    std::memcpy(&v, row + 2 * i, 2);
    double d = v / 65535.0;
    std::memcpy(row + 8 * i, &d, 8);
  }
}

void widenToFloat(uint8_t* row, size_t count) {
  for (size_t i = count; i-- > 0;) {
    uint16_t v;
    std::memcpy(&v, row + 2 * i, 2);
    float f = float(double(v) * (1.0 / 65535.0));
    std::memcpy(row + 4 * i, &f, 4);
  }
}

using Widen = void (*)(uint8_t*, size_t);

// Decodes into the final buffer: row by row, each 16-bit row widened as it
// arrives; interlaced files (whose passes revisit every row) whole, then
// widened.
bool readRows(png_structp png, png_infop info, const Header& header, uint8_t* base, size_t rowBytes,
              png_bytep* rowPointers, Widen widen) {
  if (setjmp(png_jmpbuf(png))) return false;
  const size_t values = size_t(header.width) * 4;
  if (header.passes == 1) {
    for (png_uint_32 y = 0; y < header.height; ++y) {
      uint8_t* row = base + y * rowBytes;
      png_read_row(png, row, nullptr);
      if (widen) widen(row, values);
    }
  } else {
    png_read_image(png, rowPointers);
    if (widen)
      for (png_uint_32 y = 0; y < header.height; ++y) widen(base + y * rowBytes, values);
  }
  png_read_end(png, info);
  return true;
}

void onPngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* state = static_cast<CodecState*>(png_get_io_ptr(png));
  if (!state->output->write(data, length)) png_error(png, "write failed");
}

void onPngFlush(png_structp) {}

bool writeHeader(png_structp png, png_infop info, CodecState* state, png_uint_32 w, png_uint_32 h, int bits,
                 int level) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, state, onPngWrite, onPngFlush);
  png_set_IHDR(png, info, w, h, bits, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, level);
  // Sub costs little and keeps smooth images small; with no compression a filter only costs.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, level == 0 ? PNG_FILTER_NONE : PNG_FILTER_SUB);
  png_write_info(png, info);
  return true;
}

bool writeRows(png_structp png, png_bytep* rows, png_uint_32 count) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_rows(png, rows, count);
  return true;
}

bool writeEnd(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_end(png, info);
  return true;
}

uint16_t unitToBigEndianShort(double v) {
  uint16_t s = !(v > 0.0) ? 0 : v >= 1.0 ? 65535 : uint16_t(v * 65535.0 + 0.5);
  return uint16_t((s >> 8) | (s << 8));
}

// Rows [first, first + count) of `pixels` in the file's layout (RGBA8, or
// big-endian RGBA16) at `out`, `outRowBytes` apart.
void convertBand(const PixelBuffer& pixels, int bits, size_t first, size_t count, uint8_t* out, size_t outRowBytes) {
  const size_t w = size_t(pixels.width());
  const uint32_t format = pixels.pixelFormat();
  std::vector<float> floats;
  for (size_t y = first; y < first + count; ++y) {
    const uint8_t* src = pixels.data() + y * pixels.rowBytes();
    uint8_t* dst = out + (y - first) * outRowBytes;
    if (bits == 8) {
      convertPixelRow(format, src, kKRPixelFormat_RGBA8, dst, w);
      continue;
    }
    auto* d = reinterpret_cast<uint16_t*>(dst);
    if (format == kKRPixelFormat_RGBAFloat || format == kKRPixelFormat_RGBAHalf) {
      const float* s = reinterpret_cast<const float*>(src);
      if (format == kKRPixelFormat_RGBAHalf) {
        floats.resize(w * 4);
        convertPixelRow(format, src, kKRPixelFormat_RGBAFloat, floats.data(), w);
        s = floats.data();
      }
      for (size_t i = 0; i < w * 4; ++i) d[i] = unitToBigEndianShort(s[i]);
    } else if (format == kKRPixelFormat_RGBADouble) {
      const double* s = reinterpret_cast<const double*>(src);
      for (size_t i = 0; i < w * 4; ++i) d[i] = unitToBigEndianShort(s[i]);
    } else {
      for (size_t i = 0; i < w * 4; ++i) d[i] = uint16_t(src[i] * 257u), d[i] = uint16_t((d[i] >> 8) | (d[i] << 8));
    }
  }
}

[[noreturn]] void failWrite(const std::string& path, const CodecState& state, const foundation::Error* error) {
  std::string reason = error ? error->localizedDescription()
                       : state.output && state.output->failure()
                           ? foundation::format("cannot write %s: %s", path.c_str(), std::strerror(state.output->failure()))
                           : foundation::format("cannot write PNG file %s: %s", path.c_str(), state.message);
  fail(kKRError_FileIO, reason);
}

}  // namespace

PixelBuffer* PNGCodec::read(const std::string& path, uint32_t deepFormat) {
  require(deepFormat == kKRPixelFormat_RGBADouble || deepFormat == kKRPixelFormat_RGBAFloat,
          foundation::format("16-bit files cannot be read as pixel format %u", deepFormat));
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) fail(kKRError_FileIO, foundation::format("cannot open %s: %s", path.c_str(), std::strerror(errno)));
  unsigned char signature[8];
  if (std::fread(signature, 1, 8, file.get()) != 8 || png_sig_cmp(signature, 0, 8) != 0)
    fail(kKRError_BadData, foundation::format("%s is not a PNG file", path.c_str()));
  CodecState state;
  ReadStructs s;
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, onPngError, onPngWarning);
  s.info = s.png ? png_create_info_struct(s.png) : nullptr;
  if (!s.info) throw std::bad_alloc();
  png_init_io(s.png, file.get());
  png_set_sig_bytes(s.png, 8);
  // libpng reads ancillary chunks (text, profiles) whole, into memory sized by
  // the chunk's length field, and only warns when that is too large. The
  // pixels need none of them but tRNS: skip the others unread.
  png_set_keep_unknown_chunks(s.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  Header header;
  if (!readHeader(s.png, s.info, &header))
    fail(kKRError_BadData, foundation::format("cannot read PNG file %s: %s", path.c_str(), state.message));
  if (header.width == 0 || header.height == 0)
    fail(kKRError_BadData, foundation::format("%s has an unsupported size", path.c_str()));
  // A header may promise far more pixels than the file can hold, or than
  // memory should: refuse it before allocating them.
  if (!fileCanHoldPixels(file.get(), header))
    fail(kKRError_BadData, foundation::format("%s is too short for its size", path.c_str()));
  const uint32_t format = header.bitDepth == 16 ? deepFormat : uint32_t(kKRPixelFormat_RGBA8);
  ImageMemoryLimit::require(header.width, header.height, KRPixelFormatBytesPerPixel(format), path);

  auto pixels = std::make_unique<PixelBuffer>(int32_t(header.width), int32_t(header.height), format);
  std::vector<png_bytep> rows;
  if (header.passes > 1) {
    rows.resize(header.height);
    for (png_uint_32 y = 0; y < header.height; ++y) rows[y] = pixels->data() + y * pixels->rowBytes();
  }
  Widen widen = header.bitDepth != 16 ? nullptr : format == kKRPixelFormat_RGBAFloat ? widenToFloat : widenToDouble;
  if (!readRows(s.png, s.info, header, pixels->data(), pixels->rowBytes(), rows.data(), widen))
    fail(kKRError_BadData, foundation::format("cannot read PNG file %s: %s", path.c_str(), state.message));
  return pixels.release();
}

void PNGCodec::write(const PixelBuffer& pixels, const std::string& path, int bitsPerChannel, int compressionLevel) {
  require(bitsPerChannel == 8 || bitsPerChannel == 16, foundation::format("%i bits per channel", bitsPerChannel));
  require(compressionLevel >= -1 && compressionLevel <= 9,
          foundation::format("compression level %i (expected 0 to 9)", compressionLevel));
  const int level = compressionLevel < 0 ? kDefaultCompressionLevel : compressionLevel;
  const size_t w = size_t(pixels.width()), h = size_t(pixels.height());

  foundation::Ref<foundation::Error> openError;
  std::unique_ptr<foundation::OutputFile> output = foundation::OutputFile::open(path, &openError);
  if (!output) fail(kKRError_FileIO, openError ? openError->localizedDescription() : "cannot write " + path);
  CodecState state;
  state.output = output.get();
  WriteStructs s;
  s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, onPngError, onPngWarning);
  s.info = s.png ? png_create_info_struct(s.png) : nullptr;
  if (!s.info) throw std::bad_alloc();
  if (!writeHeader(s.png, s.info, &state, png_uint_32(w), png_uint_32(h), bitsPerChannel, level))
    failWrite(path, state, nullptr);

  std::vector<png_bytep> rows(std::min(h, kBandRows));
  if (bitsPerChannel == 8 && pixels.pixelFormat() == kKRPixelFormat_RGBA8) {
    // Already the file's layout: rows straight from the buffer.
    for (size_t first = 0; first < h; first += kBandRows) {
      size_t count = std::min(kBandRows, h - first);
      for (size_t i = 0; i < count; ++i) rows[i] = const_cast<uint8_t*>(pixels.data()) + (first + i) * pixels.rowBytes();
      if (!writeRows(s.png, rows.data(), png_uint_32(count))) failWrite(path, state, nullptr);
    }
  } else {
    // Two bands: the next one is converted while this one is encoded.
    const size_t rowBytes = w * 4 * size_t(bitsPerChannel / 8);
    std::vector<uint8_t> bands[2] = {std::vector<uint8_t>(rowBytes * rows.size()),
                                     std::vector<uint8_t>(rowBytes * rows.size())};
    const bool threaded = h >= kThreadedRows;
    auto convert = [&](size_t first, int slot) {
      convertBand(pixels, bitsPerChannel, first, std::min(kBandRows, h - first), bands[slot].data(), rowBytes);
    };
    convert(0, 0);
    for (size_t first = 0, band = 0; first < h; first += kBandRows, ++band) {
      const int slot = int(band % 2);
      std::future<void> next;
      if (first + kBandRows < h) {
        if (threaded) next = std::async(std::launch::async, convert, first + kBandRows, 1 - slot);
        else convert(first + kBandRows, 1 - slot);
      }
      size_t count = std::min(kBandRows, h - first);
      for (size_t i = 0; i < count; ++i) rows[i] = bands[slot].data() + i * rowBytes;
      bool ok = writeRows(s.png, rows.data(), png_uint_32(count));
      if (next.valid()) next.get();
      if (!ok) failWrite(path, state, nullptr);
    }
  }
  if (!writeEnd(s.png, s.info)) failWrite(path, state, nullptr);
  foundation::Ref<foundation::Error> commitError;
  if (!output->commit(&commitError)) failWrite(path, state, commitError.get());
}

}  // namespace kiron
