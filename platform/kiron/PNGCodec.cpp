// libpng reading and writing (the pixel data's zlib stream is made here, in
// pieces on several threads). libpng reports errors by longjmp, so the
// functions that call it between setjmp and their return hold only plain
// data; C++ objects live in their callers.
#include "platform/kiron/PNGCodec.h"

#include <png.h>
#include <zlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <thread>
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

// Images are compressed in pieces of at least this many rows, one thread
// each, at most kMaximumPieces at a time.
constexpr size_t kPieceRows = 128;
constexpr unsigned kMaximumPieces = 8;
// Deflate's window: each piece starts with the bytes before it as its dictionary.
constexpr size_t kWindowBytes = 32768;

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

bool writeHeader(png_structp png, png_infop info, CodecState* state, png_uint_32 w, png_uint_32 h, int bits) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, state, onPngWrite, onPngFlush);
  png_set_IHDR(png, info, w, h, bits, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  return true;
}

bool writeChunk(png_structp png, const char* type, const uint8_t* data, size_t length) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_chunk(png, reinterpret_cast<png_const_bytep>(type), data, length);
  return true;
}

uint16_t unitToBigEndianShort(double v) {
  uint16_t s = !(v > 0.0) ? 0 : v >= 1.0 ? 65535 : uint16_t(v * 65535.0 + 0.5);
  return uint16_t((s >> 8) | (s << 8));
}

// Row `y` of `pixels` in the file's layout (RGBA8, or big-endian RGBA16).
void convertRow(const PixelBuffer& pixels, int bits, size_t y, uint8_t* dst, std::vector<float>& scratch) {
  const size_t w = size_t(pixels.width());
  const uint32_t format = pixels.pixelFormat();
  const uint8_t* src = pixels.data() + y * pixels.rowBytes();
  if (bits == 8) {
    if (format == kKRPixelFormat_RGBA8) std::memcpy(dst, src, w * 4);
    else convertPixelRow(format, src, kKRPixelFormat_RGBA8, dst, w);
    return;
  }
  auto* d = reinterpret_cast<uint16_t*>(dst);
  if (format == kKRPixelFormat_RGBAFloat || format == kKRPixelFormat_RGBAHalf) {
    const float* s = reinterpret_cast<const float*>(src);
    if (format == kKRPixelFormat_RGBAHalf) {
      scratch.resize(w * 4);
      convertPixelRow(format, src, kKRPixelFormat_RGBAFloat, scratch.data(), w);
      s = scratch.data();
    }
    for (size_t i = 0; i < w * 4; ++i) d[i] = unitToBigEndianShort(s[i]);
  } else if (format == kKRPixelFormat_RGBADouble) {
    const double* s = reinterpret_cast<const double*>(src);
    for (size_t i = 0; i < w * 4; ++i) d[i] = unitToBigEndianShort(s[i]);
  } else {
    for (size_t i = 0; i < w * 4; ++i) {
      uint16_t v = uint16_t(src[i] * 257u);
      d[i] = uint16_t((v >> 8) | (v << 8));
    }
  }
}

// A scanline as the file stores it: the filter type, then the row, each byte
// less the one a pixel before (Sub) unless uncompressed.
struct Scanliner {
  const PixelBuffer& pixels;
  int bits;
  bool filtered;
  std::vector<uint8_t> row;
  std::vector<float> scratch;

  size_t length() const { return 1 + size_t(pixels.width()) * 4 * size_t(bits / 8); }
  void make(size_t y, uint8_t* out) {
    const size_t n = length() - 1, bpp = 4 * size_t(bits / 8);
    row.resize(n);  // aligned for the conversion's stores, unlike out + 1
    convertRow(pixels, bits, y, row.data(), scratch);
    if (!filtered) {
      out[0] = 0;
      std::memcpy(out + 1, row.data(), n);
      return;
    }
    out[0] = 1;
    for (size_t i = 0; i < bpp && i < n; ++i) out[1 + i] = row[i];
    for (size_t i = bpp; i < n; ++i) out[1 + i] = uint8_t(row[i] - row[i - bpp]);
  }
};

// One piece of the image's zlib stream: raw deflate of rows [first, first +
// count), primed with the window before it, ending on a byte boundary (or
// the stream's end for the last piece), and the Adler-32 of its input.
struct Piece {
  size_t first = 0, count = 0;
  bool last = false;
  std::vector<uint8_t> bytes;
  uLong adler = 0;
  uLong inputLength = 0;
  bool ok = false;
};

void compressPiece(const PixelBuffer& pixels, int bits, int level, Piece& piece) {
  Scanliner lines{pixels, bits, level > 0, {}, {}};
  const size_t lineLength = lines.length();
  std::vector<uint8_t> line(lineLength);
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
  if (piece.first > 0) {
    size_t before = std::min(piece.first, (kWindowBytes + lineLength - 1) / lineLength);
    std::vector<uint8_t> window(before * lineLength);
    for (size_t i = 0; i < before; ++i) lines.make(piece.first - before + i, window.data() + i * lineLength);
    size_t use = std::min(window.size(), kWindowBytes);
    deflateSetDictionary(&z, window.data() + window.size() - use, uInt(use));
  }
  piece.bytes.resize(deflateBound(&z, uLong(lineLength * piece.count)) + 64);
  z.next_out = piece.bytes.data();
  z.avail_out = uInt(piece.bytes.size());
  piece.adler = adler32(0, nullptr, 0);
  bool ok = true;
  for (size_t i = 0; i < piece.count && ok; ++i) {
    lines.make(piece.first + i, line.data());
    piece.adler = adler32(piece.adler, line.data(), uInt(lineLength));
    z.next_in = line.data();
    z.avail_in = uInt(lineLength);
    const bool end = i + 1 == piece.count;
    const int flush = !end ? Z_NO_FLUSH : piece.last ? Z_FINISH : Z_SYNC_FLUSH;
    while (ok) {
      if (z.avail_out == 0) {
        size_t used = piece.bytes.size();
        piece.bytes.resize(used * 2);
        z.next_out = piece.bytes.data() + used;
        z.avail_out = uInt(piece.bytes.size() - used);
      }
      int r = deflate(&z, flush);
      if (r == Z_STREAM_ERROR) ok = false;
      if (flush == Z_FINISH ? r == Z_STREAM_END : z.avail_in == 0 && z.avail_out > 0) break;
    }
  }
  piece.bytes.resize(piece.bytes.size() - z.avail_out);
  piece.inputLength = uLong(lineLength * piece.count);
  deflateEnd(&z);
  piece.ok = ok;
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
  if (!writeHeader(s.png, s.info, &state, png_uint_32(w), png_uint_32(h), bitsPerChannel))
    failWrite(path, state, nullptr);

  // The pixel data is one zlib stream, made of pieces compressed at once on
  // several threads (each converting its own rows) and written in order as
  // they finish.
  const unsigned threads = std::max(1u, std::min(kMaximumPieces, std::thread::hardware_concurrency()));
  const size_t pieceCount = std::max<size_t>(1, std::min<size_t>(threads, h / kPieceRows));
  std::vector<Piece> pieces(pieceCount);
  std::vector<std::future<void>> work;
  for (size_t i = 0, first = 0; i < pieceCount; ++i) {
    Piece& piece = pieces[i];
    piece.first = first;
    piece.count = (h - first) / (pieceCount - i);
    piece.last = i + 1 == pieceCount;
    first += piece.count;
    auto job = [&pixels, bitsPerChannel, level, &piece] { compressPiece(pixels, bitsPerChannel, level, piece); };
    if (pieceCount == 1) job();
    else work.push_back(std::async(std::launch::async, job));
  }
  const int levelFlag = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  uint8_t zlibHeader[2] = {0x78, uint8_t(levelFlag << 6)};
  zlibHeader[1] = uint8_t(zlibHeader[1] + 31 - (zlibHeader[0] * 256 + zlibHeader[1]) % 31);
  bool ok = writeChunk(s.png, "IDAT", zlibHeader, 2);
  uLong adler = adler32(0, nullptr, 0);
  for (size_t i = 0; i < pieceCount; ++i) {
    if (!work.empty()) work[i].get();
    Piece& piece = pieces[i];
    if (!piece.ok) {
      std::snprintf(state.message, sizeof state.message, "compression failed");
      ok = false;
    }
    adler = adler32_combine(adler, piece.adler, z_off_t(piece.inputLength));
    if (ok) ok = writeChunk(s.png, "IDAT", piece.bytes.data(), piece.bytes.size());
    std::vector<uint8_t>().swap(piece.bytes);
  }
  const uint8_t trailer[4] = {uint8_t(adler >> 24), uint8_t(adler >> 16), uint8_t(adler >> 8), uint8_t(adler)};
  if (ok) ok = writeChunk(s.png, "IDAT", trailer, 4) && writeChunk(s.png, "IEND", nullptr, 0);
  if (!ok) failWrite(path, state, nullptr);
  foundation::Ref<foundation::Error> commitError;
  if (!output->commit(&commitError)) failWrite(path, state, commitError.get());
}

}  // namespace kiron
