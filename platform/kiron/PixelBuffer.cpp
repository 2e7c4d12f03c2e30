// CPU pixel storage and its texture.
#include "platform/kiron/PixelBuffer.h"

#include <cstring>
#include <memory>
#include <new>

#include "platform/kiron/Handles.h"
#include "platform/kiron/KRTexture.h"
#include "platform/kiron/Texture.h"

namespace kiron {

// Pixels live in rows padded to 16 bytes, and the texture is made from them only on first request.
// Unlocking marks it stale, so the next request uploads into the same texture again.
PixelBuffer::PixelBuffer(int32_t width, int32_t height, uint32_t pixelFormat)
    : width_(width), height_(height), format_(pixelFormat) {
  requireImageSize(width, height);
  requirePixelFormat(pixelFormat);
  size_t bpp = KRPixelFormatBytesPerPixel(pixelFormat);
  // Rounds up to a multiple of 16: 5 RGBA8 pixels need 20 bytes, so the row takes 32.
  rowBytes_ = (size_t(width) * bpp + 15) & ~size_t(15);
  data_ = static_cast<uint8_t*>(kr_calloc(size_t(height), rowBytes_));
  if (!data_) throw std::bad_alloc();
}

PixelBuffer::~PixelBuffer() {
  KRTextureRelease(texture_);
  kr_free(data_);
}

uint8_t* PixelBuffer::lock() {
  ++locks_;
  return data_;
}

bool PixelBuffer::unlock() {
  // An unlock without a matching lock returns false and leaves the texture state alone.
  if (locks_ <= 0) return false;
  --locks_;
  textureStale_ = true;
  return true;
}

KRTextureRef PixelBuffer::texture() {
  if (!texture_) {
    texture_ = makeHandle<_KRTexture>(new Texture(width_, height_, format_));
    textureStale_ = true;
  }
  if (textureStale_) {
    texture_->impl->upload(data_, rowBytes_, format_);
    textureStale_ = false;
  }
  return texture_;
}

}  // namespace kiron
