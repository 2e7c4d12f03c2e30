// PixelBuffer: pixels in CPU memory (formats 1-4) with a texture made from
// them on request.
//
// Behind KRPixelBufferRef. Rows are tightly packed except for 16-byte row
// alignment. Locking hands out the base address; unlocking marks the texture
// stale so the next KRPixelBufferGetTexture uploads again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/kiron/KRRef.h"

namespace kiron {

class PixelBuffer {
 public:
  PixelBuffer(int32_t width, int32_t height, uint32_t pixelFormat);
  ~PixelBuffer();
  PixelBuffer(const PixelBuffer&) = delete;
  PixelBuffer& operator=(const PixelBuffer&) = delete;

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  uint32_t pixelFormat() const { return format_; }
  size_t rowBytes() const { return rowBytes_; }
  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t byteCount() const { return rowBytes_ * size_t(height_); }

  uint8_t* lock();
  bool unlock();
  int lockCount() const { return locks_; }
  // Marks the pixels changed (the texture is uploaded again when asked for).
  void touch() { textureStale_ = true; }
  // The buffer's texture, uploaded when stale. GPU access lock held.
  KRTextureRef texture();

 private:
  int32_t width_;
  int32_t height_;
  uint32_t format_;
  size_t rowBytes_ = 0;
  uint8_t* data_ = nullptr;
  int locks_ = 0;
  KRTextureRef texture_ = nullptr;
  bool textureStale_ = true;
};

}  // namespace kiron
