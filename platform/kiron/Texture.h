// Texture: one GL rectangle texture and what the layer knows about it.
//
// Storage formats: 1 (GL_RGBA8), 2 (GL_RGBA16F), 4 (GL_RGBA32F); pixel
// format 3 (double) uploads into 4. A texture made by a surface shares the
// surface's framebuffer, which read-backs use. All calls need the GPU access
// lock (the C functions take it).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kiron {

class Texture {
 public:
  // Allocates storage; contents undefined. Sizes must be positive.
  Texture(int32_t width, int32_t height, uint32_t pixelFormat);
  ~Texture();
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  // Storage format for a pixel format (3 stores as 4).
  static uint32_t storageFormatFor(uint32_t pixelFormat);

  // Replaces all pixels; `rowBytes` at least width * bytes per pixel of `format`.
  void upload(const void* data, size_t rowBytes, uint32_t format);
  // Reads all pixels, converted to `format`, into rows of `rowBytes`.
  void download(void* data, size_t rowBytes, uint32_t format) const;

  uint32_t id() const { return id_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  uint32_t storageFormat() const { return storageFormat_; }
  int sampling() const { return sampling_; }
  void setSampling(int mode) { sampling_ = mode == 1 ? 1 : 0; }
  // The framebuffer that has this texture as its colour attachment (0: none).
  void setFramebuffer(uint32_t fbo) { framebuffer_ = fbo; }
  uint32_t framebuffer() const { return framebuffer_; }

 private:
  void uploadOneChannel(const void* data, size_t rowBytes, uint32_t format);

  uint32_t id_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  uint32_t storageFormat_ = 0;
  int sampling_ = 0;
  uint32_t framebuffer_ = 0;
};

// Throws KironError unless width and height are positive and not absurd.
void requireImageSize(int32_t width, int32_t height);
// Bytes per pixel of a texture format: the pixel formats and the two
// one-channel texture formats; 0 for anything else.
size_t textureBytesPerPixel(uint32_t format);
// Throws KironError unless `format` is one of the four pixel formats.
void requirePixelFormat(uint32_t format);

}  // namespace kiron
