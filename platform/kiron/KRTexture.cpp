// C face of textures.
#include "platform/kiron/KRTexture.h"

#include <memory>
#include <vector>

#include "platform/foundation/Format.h"
#include "platform/kiron/GPUAccessLock.h"
#include "platform/kiron/Handles.h"
#include "platform/kiron/PixelBuffer.h"
#include "platform/kiron/Texture.h"

using namespace kiron;

extern "C" {

KRRect KRTextureGetImagePlaneRegion(KRTextureRef) { return KRZeroRect; }


// Size and format are checked before GPU access is taken. The options argument is not read.
KRTextureRef KRTextureCreateWithData(int32_t width, int32_t height, uint32_t pixelFormat, const void* data,
                                     size_t rowBytes, uint32_t, KRError* err) {
  return guarded<KRTextureRef>("KRTextureCreateWithData", err, nullptr, [&] {
    requireImageSize(width, height);
    require(textureBytesPerPixel(pixelFormat) > 0, foundation::format("unknown pixel format %u", pixelFormat));
    GPUAccessScope access("KRTextureCreateWithData");
    auto texture = std::make_unique<Texture>(width, height, pixelFormat);
    // The caller's pixels are described by the requested format, while the zero fill below uses
    // the storage format, which can differ from it.
    if (data) {
      texture->upload(data, rowBytes, pixelFormat);
    } else {
      // A new GL texture has undefined contents until it is filled, so zeros are uploaded. Sizing
      // them by the storage format matches the upload's format: at 16 bytes per pixel, a width of
      // 100 gives rows of 1600 bytes.
      size_t bpp = textureBytesPerPixel(texture->storageFormat());
      // The casts come before the multiplication, which would otherwise overflow int: 20000 x
      // 20000 x 16 is 6,400,000,000.
      std::vector<uint8_t> zeros(size_t(width) * size_t(height) * bpp);
      texture->upload(zeros.data(), size_t(width) * bpp, texture->storageFormat());
    }
    // Ownership passes from the unique_ptr to the handle; until then a failed upload frees the
    // texture.
    return makeHandle<_KRTexture>(texture.release());
  });
}

KRTextureRef KRTextureRetain(KRTextureRef texture) {
  return static_cast<KRTextureRef>(retainHandle<_KRTexture>(texture));
}

void KRTextureRelease(KRTextureRef texture) {
  guardedVoid("KRTextureRelease", nullptr, [&] { releaseHandle<_KRTexture>(texture); });
}

KRSize KRTextureGetSize(KRTextureRef texture) {
  _KRTexture* h = handleCast<_KRTexture>(texture);
  return h ? KRSize{double(h->impl->width()), double(h->impl->height())} : KRSize{0, 0};
}

int32_t KRTextureGetWidth(KRTextureRef texture) {
  _KRTexture* h = handleCast<_KRTexture>(texture);
  return h ? h->impl->width() : 0;
}

int32_t KRTextureGetHeight(KRTextureRef texture) {
  _KRTexture* h = handleCast<_KRTexture>(texture);
  return h ? h->impl->height() : 0;
}

// Reports the storage format, which need not equal the format given at creation.
uint32_t KRTextureGetPixelFormat(KRTextureRef texture) {
  _KRTexture* h = handleCast<_KRTexture>(texture);
  return h ? h->impl->storageFormat() : 0;
}

// An invalid texture is ignored without an error. The mode takes effect when a draw binds this
// texture directly to unit 0; entries of a texture array carry their own.
void KRTextureSetSampling(KRTextureRef texture, int32_t mode) {
  if (_KRTexture* h = handleCast<_KRTexture>(texture)) h->impl->setSampling(mode);
}

int32_t KRTextureGetSampling(KRTextureRef texture) {
  _KRTexture* h = handleCast<_KRTexture>(texture);
  return h ? h->impl->sampling() : 0;
}

// 0 is never the name of a real GL texture, so it can stand for an invalid handle.
uint32_t KRTextureGetGLName(KRTextureRef texture) {
  _KRTexture* h = handleCast<_KRTexture>(texture);
  return h ? h->impl->id() : 0;
}

KRSuccess KRTextureReplaceContents(KRTextureRef texture, const void* data, size_t rowBytes, uint32_t pixelFormat,
                                   KRError* err) {
  return guarded<KRSuccess>("KRTextureReplaceContents", err, KRFalse, [&] {
    Texture& t = implOf<_KRTexture>(texture, "texture");
    GPUAccessScope access("KRTextureReplaceContents");
    // The size is not passed, so data must cover the texture's full width and height.
    t.upload(data, rowBytes, pixelFormat);
    return KRTrue;
  });
}

KRSuccess KRTextureCopyContentsIntoPixelBuffer(KRTextureRef texture, KRPixelBufferRef pixelBuffer, KRError* err) {
  return guarded<KRSuccess>("KRTextureCopyContentsIntoPixelBuffer", err, KRFalse, [&] {
    Texture& t = implOf<_KRTexture>(texture, "texture");
    PixelBuffer& p = implOf<_KRPixelBuffer>(pixelBuffer, "pixel buffer");
    // Checked before access is taken, because the download fills the buffer pixel for pixel
    // without scaling.
    require(p.width() == t.width() && p.height() == t.height(),
            foundation::format("pixel buffer is %i x %i, texture is %i x %i", p.width(), p.height(), t.width(),
                               t.height()));
    GPUAccessScope access("KRTextureCopyContentsIntoPixelBuffer");
    t.download(p.data(), p.rowBytes(), p.pixelFormat());
    return KRTrue;
  });
}

}  // extern "C"
