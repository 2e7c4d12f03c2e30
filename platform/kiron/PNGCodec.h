// PNGCodec: PNG files to and from pixel buffers (libpng).
#pragma once

#include <string>

#include "platform/kiron/PixelBuffer.h"

namespace kiron {

class PNGCodec {
 public:
  // Reads an RGBA image: 8-bit files as format 1, 16-bit files as format 3.
  // Throws KironError (kKRError_FileIO, kKRError_BadData).
  static PixelBuffer* read(const std::string& path);
  // Writes 8 or 16 bits per channel RGBA.
  static void write(const PixelBuffer& pixels, const std::string& path, int bitsPerChannel);
};

}  // namespace kiron
