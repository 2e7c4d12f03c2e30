// GL rectangle textures: allocation, upload and read-back.
#define GL_GLEXT_PROTOTYPES 1
#include "platform/kiron/Texture.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <vector>

#include "platform/foundation/Format.h"
#include "platform/kiron/ErrorReporting.h"
#include "platform/kiron/GPUAccessLock.h"
#include "platform/kiron/KRTexture.h"
#include "platform/kiron/KRTypes.h"
#include "platform/kiron/PixelConversion.h"

namespace kiron {

namespace {

// Largest side the layer accepts; GL's own limit is checked as well.
constexpr int32_t kMaxSide = 32768;

bool isOneChannel(uint32_t format) {
  return format == kKRTextureFormat_Gray8 || format == kKRTextureFormat_GrayFloat;
}

GLenum internalFormat(uint32_t storage) {
  switch (storage) {
    case kKRTextureFormat_Gray8: return GL_R8;
    case kKRTextureFormat_GrayFloat: return GL_R32F;
    case kKRPixelFormat_RGBA8: return GL_RGBA8;
    case kKRPixelFormat_RGBAHalf: return GL_RGBA16F_ARB;
    default: return GL_RGBA32F_ARB;
  }
}

GLenum componentType(uint32_t storage) {
  switch (storage) {
    case kKRTextureFormat_Gray8:
    case kKRPixelFormat_RGBA8: return GL_UNSIGNED_BYTE;
    case kKRPixelFormat_RGBAHalf: return GL_HALF_FLOAT_ARB;
    default: return GL_FLOAT;
  }
}

// Conversion buffer of the calling thread, kept between calls so a large
// transfer does not fault in fresh pages every frame; given back when a much
// smaller transfer follows.
uint8_t* scratchBytes(size_t size) {
  thread_local std::vector<uint8_t> scratch;
  if (scratch.size() < size || scratch.size() > 4 * size + (1 << 20)) {
    scratch = std::vector<uint8_t>();
    scratch.resize(size);
  }
  return scratch.data();
}

// Uploads GL widens into the storage faster than the layer can: 8-bit rows
// into half or float, within one unit in the last place of v / 255, so 8-bit
// round trips stay exact. (Mesa widens half rows into float storage at a
// third of the speed of F16C conversion plus a copy, so those stay here.)
bool glWidensFaster(uint32_t format, uint32_t storage) {
  return format == kKRPixelFormat_RGBA8 && (storage == kKRPixelFormat_RGBAFloat || storage == kKRPixelFormat_RGBAHalf);
}

void checkGL(const char* what) {
  GLenum e = glGetError();
  if (e != GL_NO_ERROR) fail(kKRError_GL, foundation::format("%s failed (GL error 0x%x)", what, e));
}

}  // namespace

void requireImageSize(int32_t width, int32_t height) {
  require(width > 0 && height > 0, foundation::format("invalid size %i x %i", width, height));
  require(width <= kMaxSide && height <= kMaxSide, foundation::format("size %i x %i is too large", width, height));
}

size_t textureBytesPerPixel(uint32_t format) {
  if (format == kKRTextureFormat_Gray8) return 1;
  if (format == kKRTextureFormat_GrayFloat) return 4;
  return KRPixelFormatBytesPerPixel(format);
}

void requirePixelFormat(uint32_t format) {
  require(KRPixelFormatBytesPerPixel(format) > 0, foundation::format("unknown pixel format %u", format));
}

uint32_t Texture::storageFormatFor(uint32_t pixelFormat) {
  if (isOneChannel(pixelFormat)) return pixelFormat;
  if (pixelFormat == kKRPixelFormat_RGBA8 || pixelFormat == kKRPixelFormat_RGBAHalf) return pixelFormat;
  return kKRPixelFormat_RGBAFloat;
}

Texture::Texture(int32_t width, int32_t height, uint32_t pixelFormat)
    : width_(width), height_(height), storageFormat_(storageFormatFor(pixelFormat)) {
  requireImageSize(width, height);
  if (!isOneChannel(pixelFormat)) requirePixelFormat(pixelFormat);
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_RECTANGLE_TEXTURE_SIZE_ARB, &maxSize);
  require(width <= maxSize && height <= maxSize,
          foundation::format("size %i x %i exceeds the GL limit %i", width, height, maxSize));
  while (glGetError() != GL_NO_ERROR) {
  }
  GLuint id = 0;
  glGenTextures(1, &id);
  id_ = id;
  glBindTexture(GL_TEXTURE_RECTANGLE_ARB, id_);
  glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  const bool oneChannel = isOneChannel(storageFormat_);
  glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, internalFormat(storageFormat_), width, height, 0,
               oneChannel ? GL_RED : GL_RGBA, componentType(storageFormat_), nullptr);
  if (oneChannel) {
    // The value in red, green and blue; alpha 1 for bytes, 0 for floats.
    const GLint swizzle[4] = {GL_RED, GL_RED, GL_RED, storageFormat_ == kKRTextureFormat_Gray8 ? GL_ONE : GL_ZERO};
    glTexParameteriv(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
  }
  GLenum e = glGetError();
  glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
  if (e != GL_NO_ERROR) {
    glDeleteTextures(1, &id);
    id_ = 0;
    fail(e == GL_OUT_OF_MEMORY ? kKRError_OutOfMemory : kKRError_GL,
         foundation::format("could not allocate a %i x %i texture (GL error 0x%x)", width, height, e));
  }
}

Texture::~Texture() {
  if (!id_) return;
  auto& lock = GPUAccessLock::shared();
  if (!lock.begin(kDefaultAccessTimeout, "KRTextureRelease")) {
    foundation::logMessage("** KRTextureRelease: GL texture %u leaked: %s", id_, lock.lastFailure().c_str());
    return;
  }
  GLuint id = id_;
  glDeleteTextures(1, &id);
  lock.end();
}

void Texture::upload(const void* data, size_t rowBytes, uint32_t format) {
  if (isOneChannel(storageFormat_) || isOneChannel(format)) {
    uploadOneChannel(data, rowBytes, format);
    return;
  }
  requirePixelFormat(format);
  size_t bpp = KRPixelFormatBytesPerPixel(format);
  require(data != nullptr, "no pixel data");
  require(rowBytes >= size_t(width_) * bpp, foundation::format("row bytes %zu are shorter than a row", rowBytes));
  const void* pixels = data;
  size_t uploadRowBytes = rowBytes;
  uint32_t uploadFormat = format;
  // GL takes 8-bit, half and float rows in their own format, and widens
  // 8-bit rows into wider storage itself in one pass over the texture
  // memory, which a CPU conversion followed by GL's copy cannot beat.
  // Doubles, half into float and narrowing uploads are converted on the CPU
  // first (on several threads, faster than the driver's own conversion).
  bool direct = (format == storageFormat_ || glWidensFaster(format, storageFormat_)) && rowBytes % bpp == 0;
  if (!direct) {
    uploadFormat = storageFormat_;
    size_t bppOut = KRPixelFormatBytesPerPixel(uploadFormat);
    uploadRowBytes = size_t(width_) * bppOut;
    uint8_t* converted = scratchBytes(uploadRowBytes * size_t(height_));
    convertPixels(format, data, rowBytes, uploadFormat, converted, uploadRowBytes, width_, height_);
    pixels = converted;
  }
  while (glGetError() != GL_NO_ERROR) {
  }
  glBindTexture(GL_TEXTURE_RECTANGLE_ARB, id_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(uploadRowBytes / KRPixelFormatBytesPerPixel(uploadFormat)));
  glTexSubImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, 0, 0, width_, height_, GL_RGBA, componentType(uploadFormat), pixels);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
  checkGL("texture upload");
}

void Texture::uploadOneChannel(const void* data, size_t rowBytes, uint32_t format) {
  require(format == storageFormat_, "a one-channel texture takes rows of its own format only");
  const size_t bpp = textureBytesPerPixel(format);
  require(data != nullptr, "no pixel data");
  require(rowBytes >= size_t(width_) * bpp && rowBytes % bpp == 0,
          foundation::format("row bytes %zu do not fit a row", rowBytes));
  while (glGetError() != GL_NO_ERROR) {
  }
  glBindTexture(GL_TEXTURE_RECTANGLE_ARB, id_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(rowBytes / bpp));
  glTexSubImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, 0, 0, width_, height_, GL_RED, componentType(format), data);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
  checkGL("texture upload");
}

void Texture::download(void* data, size_t rowBytes, uint32_t format) const {
  require(!isOneChannel(storageFormat_), "a one-channel texture cannot be read back");
  requirePixelFormat(format);
  size_t bpp = KRPixelFormatBytesPerPixel(format);
  require(data != nullptr, "no destination for the pixels");
  require(rowBytes >= size_t(width_) * bpp, foundation::format("row bytes %zu are shorter than a row", rowBytes));
  // Read in the storage format (fast everywhere) and convert on the CPU.
  bool direct = format == storageFormat_ && rowBytes % bpp == 0;
  size_t readBpp = KRPixelFormatBytesPerPixel(storageFormat_);
  size_t readRowBytes = direct ? rowBytes : size_t(width_) * readBpp;
  void* target = direct ? data : scratchBytes(readRowBytes * size_t(height_));
  while (glGetError() != GL_NO_ERROR) {
  }
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, GLint(readRowBytes / readBpp));
  if (framebuffer_) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glReadPixels(0, 0, width_, height_, GL_RGBA, componentType(storageFormat_), target);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  } else {
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, id_);
    glGetTexImage(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA, componentType(storageFormat_), target);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
  }
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  checkGL("pixel read-back");
  if (!direct) convertPixels(storageFormat_, target, readRowBytes, format, data, rowBytes, width_, height_);
}

}  // namespace kiron
