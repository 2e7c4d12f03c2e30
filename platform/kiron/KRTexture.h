// KRTexture: GPU textures (GL rectangle textures, sampled in pixel coordinates).
//
// A texture is a reference object (count 1 at creation; KRTextureRelease drops
// it). Textures of surfaces and pixel buffers belong to those objects. Every
// call takes the GPU access lock for its duration when the caller holds none.
#pragma once

#include "platform/kiron/KRError.h"
#include "platform/kiron/KRRef.h"
#include "platform/kiron/KRTypes.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)  // the library's exported interface

// One-channel formats, for textures over caller memory only: one byte per
// pixel read as byte / 255, or one 32-bit float per pixel. They stay one
// channel on the GPU and are read as r = g = b = the value, with alpha 1
// (bytes) or 0 (floats). They cannot be read back into pixel buffers.
enum { kKRTextureFormat_Gray8 = 0x100, kKRTextureFormat_GrayFloat = 0x102 };

// A texture of `pixelFormat` filled from `data` (rows of `rowBytes`; NULL data
// gives a zero-filled texture). `options` is 0 (5 is accepted alike). NULL and a filled record on a
// size of 0 or less, an unknown format, too short rows or a GL failure.
KRTextureRef KRTextureCreateWithData(int32_t width, int32_t height, uint32_t pixelFormat, const void *data,
                                     size_t rowBytes, uint32_t options, KRError *err);
KRTextureRef KRTextureRetain(KRTextureRef texture);
void KRTextureRelease(KRTextureRef texture);

// Size in pixels; zero for an invalid texture.
KRSize KRTextureGetSize(KRTextureRef texture);
int32_t KRTextureGetWidth(KRTextureRef texture);
int32_t KRTextureGetHeight(KRTextureRef texture);
// The image-plane region a texture covers. Textures of this layer carry no
// region of their own (pass results and host images cover the project), so
// this is KRZeroRect for every texture.
KRRect KRTextureGetImagePlaneRegion(KRTextureRef texture);
// Storage format of the texture (1, 2 or 4); 0 for an invalid texture.
uint32_t KRTextureGetPixelFormat(KRTextureRef texture);
// kKRSamplingNearest (0) or kKRSamplingLinear (1); other values mean nearest.
void KRTextureSetSampling(KRTextureRef texture, int32_t mode);
int32_t KRTextureGetSampling(KRTextureRef texture);
// The GL texture name (target GL_TEXTURE_RECTANGLE) for hosts sharing the context.
uint32_t KRTextureGetGLName(KRTextureRef texture);

// Replaces all pixels from `data` in `pixelFormat` with rows of `rowBytes`.
KRSuccess KRTextureReplaceContents(KRTextureRef texture, const void *data, size_t rowBytes, uint32_t pixelFormat,
                                   KRError *err);
// Reads the texture into a pixel buffer of the same size, converted to the
// buffer's format.
KRSuccess KRTextureCopyContentsIntoPixelBuffer(KRTextureRef texture, KRPixelBufferRef pixelBuffer, KRError *err);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif
