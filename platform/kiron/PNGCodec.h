// PNGCodec: PNG files to and from pixel buffers (libpng).
#pragma once

#include <string>

#include "platform/kiron/KRTypes.h"
#include "platform/kiron/PixelBuffer.h"

namespace kiron {

class PNGCodec {
 public:
  // zlib level 1 with the Sub row filter: a few times faster to write than
  // libpng's defaults, files about a fifth larger.
  static constexpr int kDefaultCompressionLevel = 1;

  // Reads an RGBA image: 8-bit files as format 1, 16-bit files as
  // `deepFormat` (format 3, or format 4, the format textures are uploaded
  // in). Rows are decoded one by one into the buffer; the claimed size is
  // checked against ImageMemoryLimit first. Throws KironError
  // (kKRError_FileIO, kKRError_BadData, kKRError_OutOfMemory).
  static PixelBuffer* read(const std::string& path, uint32_t deepFormat = kKRPixelFormat_RGBADouble);
  // Writes 8 or 16 bits per channel RGBA through an OutputFile (a failed
  // write keeps the old file). `compressionLevel` is zlib's 0-9, or -1 for
  // the default. The pixel data is compressed in pieces of rows on several
  // threads at once, each converting and filtering its own rows, and written
  // in order as one zlib stream.
  static void write(const PixelBuffer& pixels, const std::string& path, int bitsPerChannel,
                    int compressionLevel = -1);
};

}  // namespace kiron
