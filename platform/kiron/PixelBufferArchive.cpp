// Pixel-buffer serialization with zlib.
#include "platform/kiron/PixelBufferArchive.h"

#include "platform/kiron/ImageMemoryLimit.h"

#include <zlib.h>

#include <cstring>
#include <memory>

#include "platform/foundation/Format.h"
#include "platform/kiron/ErrorReporting.h"
#include "platform/kiron/KRTypes.h"

namespace kiron {

namespace {

// Turns a pixel buffer into a self-describing byte block and back. Writing strips the row padding,
// deflates the rows and puts a fixed header in front. Reading checks the header fields before it
// allocates pixels, inflates into a tight block and copies that into padded rows. Both directions
// share the header constants and the byte-order helpers, so a layout change must be made in both.
constexpr uint32_t kVersion = 1;
constexpr size_t kHeaderSize = 4 + 4 + 4 + 4 + 4 + 8 + 8;
constexpr uint64_t kMaximumDeflateRatio = 1032;

template <class T>
void put(std::vector<uint8_t>& out, T value) {
  // The lowest byte goes first whatever the host's byte order: 258 as a 32-bit value becomes 2, 1,
  // 0, 0.
  for (size_t i = 0; i < sizeof(T); ++i) out.push_back(uint8_t(uint64_t(value) >> (8 * i)));
}

template <class T>
T get(const uint8_t* p) {
  uint64_t v = 0;
  for (size_t i = 0; i < sizeof(T); ++i) v |= uint64_t(p[i]) << (8 * i);
  return T(v);
}

[[noreturn]] void bad(const char* what) { fail(kKRError_BadData, std::string("serialized pixel buffer: ") + what); }

}  // namespace

std::vector<uint8_t> PixelBufferArchive::serialize(const PixelBuffer& pixels) {
  size_t tightRow = size_t(pixels.width()) * KRPixelFormatBytesPerPixel(pixels.pixelFormat());
  std::vector<uint8_t> raw(tightRow * size_t(pixels.height()));
  for (int32_t y = 0; y < pixels.height(); ++y)
    std::memcpy(raw.data() + size_t(y) * tightRow, pixels.data() + size_t(y) * pixels.rowBytes(), tightRow);
  // The worst-case size for this input, so compress2 has enough room even when the pixels do not
  // shrink.
  uLongf compressedSize = compressBound(uLong(raw.size()));
  std::vector<uint8_t> out;
  out.reserve(kHeaderSize + compressedSize);
  for (char c : {'K', 'R', 'P', 'B'}) out.push_back(uint8_t(c));
  put<uint32_t>(out, kVersion);
  put<int32_t>(out, pixels.width());
  put<int32_t>(out, pixels.height());
  put<uint32_t>(out, pixels.pixelFormat());
  put<uint64_t>(out, raw.size());
  size_t sizeField = out.size();
  // Holds the place of the compressed length, which is known only after compress2 and filled in
  // below.
  put<uint64_t>(out, 0);
  out.resize(kHeaderSize + compressedSize);
  if (compress2(out.data() + kHeaderSize, &compressedSize, raw.data(), uLong(raw.size()), Z_DEFAULT_COMPRESSION) !=
      Z_OK)
    fail(kKRError_Internal, "deflate failed");
  // compress2 has set compressedSize to the real length, so this cuts off the unused tail.
  out.resize(kHeaderSize + compressedSize);
  for (size_t i = 0; i < 8; ++i) out[sizeField + i] = uint8_t(uint64_t(compressedSize) >> (8 * i));
  return out;
}

PixelBuffer* PixelBufferArchive::deserialize(const uint8_t* bytes, uint64_t length) {
  // Must come before the header reads, and it keeps length - kHeaderSize below from wrapping.
  if (!bytes || length < kHeaderSize) bad("too short");
  if (std::memcmp(bytes, "KRPB", 4) != 0) bad("wrong signature");
  if (get<uint32_t>(bytes + 4) != kVersion) bad("unknown version");
  int32_t width = get<int32_t>(bytes + 8);
  int32_t height = get<int32_t>(bytes + 12);
  uint32_t format = get<uint32_t>(bytes + 16);
  uint64_t rawSize = get<uint64_t>(bytes + 20);
  uint64_t compressedSize = get<uint64_t>(bytes + 28);
  size_t bpp = KRPixelFormatBytesPerPixel(format);
  if (bpp == 0) bad("unknown pixel format");
  if (width <= 0 || height <= 0 || width > 32768 || height > 32768) bad("invalid size");
  size_t tightRow = size_t(width) * bpp;
  if (rawSize != tightRow * size_t(height)) bad("pixel byte count does not match the size");
  if (compressedSize != length - kHeaderSize) bad("compressed byte count does not match the data");
  // Deflate packs at most 1032 bytes into one, so a header that promises
  // more pixels than that is forged: refuse it before allocating the pixels.
  if (rawSize / kMaximumDeflateRatio > compressedSize) bad("compressed byte count too small for the pixels");
  ImageMemoryLimit::require(width, height, bpp, "serialized pixel buffer");
  auto pixels = std::make_unique<PixelBuffer>(width, height, format);
  std::vector<uint8_t> raw(rawSize);
  uLongf produced = uLongf(rawSize);
  // A stream that inflates to fewer bytes than promised can still return Z_OK, hence the second
  // test on the count.
  if (uncompress(raw.data(), &produced, bytes + kHeaderSize, uLong(compressedSize)) != Z_OK || produced != rawSize)
    bad("corrupt compressed pixels");
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(pixels->data() + size_t(y) * pixels->rowBytes(), raw.data() + size_t(y) * tightRow, tightRow);
  // Until here the unique_ptr frees the buffer if a check throws; now the caller owns it.
  return pixels.release();
}

}  // namespace kiron
