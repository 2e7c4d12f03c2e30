// KRPixelBuffer: images in CPU memory, in one of the pixel formats of
// KRTypes.h, with PNG files and a compressed serialized form.
//
// Pixel buffers are reference objects. Rows run from the first row of the
// image (the top row of a PNG file) upwards in texture coordinates, so a
// buffer, its texture and a surface read-back all share one row order.
#pragma once

#include "platform/kiron/KRError.h"
#include "platform/kiron/KRRef.h"
#include "platform/kiron/KRTypes.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)  // the library's exported interface

// A zero-filled buffer; `allocator` is NULL.
KRPixelBufferRef KRPixelBufferCreate(void *allocator, int32_t width, int32_t height, uint32_t pixelFormat,
                                     KRError *err);
// Options of the file readers.
enum {
  // 16-bit files give format 4 (floats, the format textures are uploaded
  // in; every 16-bit value still reads back exactly) instead of format 3.
  kKRPixelBufferOption_DeepFilesAsFloat = 1u << 0
};

// Reads a PNG file: 8-bit files give format 1, 16-bit files format 3 (so no
// precision is lost); grey, palette and alpha-less files become RGBA.
// `options` is 0 or kKRPixelBufferOption_DeepFilesAsFloat. Images whose
// decoded pixels would take more than the limit below are refused before
// anything is allocated (kKRError_OutOfMemory), as are sides over 32768.

KRPixelBufferRef KRPixelBufferCreateFromFileAtPath(KRUTF16String path, uint32_t options, KRError *err);
KRPixelBufferRef KRPixelBufferCreateFromFileAtUTF8Path(const char *path, uint32_t options, KRError *err);
KRPixelBufferRef KRPixelBufferRetain(KRPixelBufferRef pixelBuffer);

// The most bytes of decoded pixels one image read from a file or serialized
// data may take: 1 GiB unless the environment variable CASCOR_MAX_IMAGE_BYTES
// (bytes, or a number with K, M or G) says otherwise; setting 0 returns to
// that. Process-wide.
void KRSetMaximumDecodedImageBytes(uint64_t bytes);
uint64_t KRGetMaximumDecodedImageBytes(void);
void KRPixelBufferRelease(KRPixelBufferRef pixelBuffer);

int32_t KRPixelBufferGetWidth(KRPixelBufferRef pixelBuffer);
int32_t KRPixelBufferGetHeight(KRPixelBufferRef pixelBuffer);
uint32_t KRPixelBufferGetPixelFormat(KRPixelBufferRef pixelBuffer);
size_t KRPixelBufferGetRowBytes(KRPixelBufferRef pixelBuffer);

// The base address of the pixels, with the row bytes through `outRowBytes`
// (may be NULL); NULL for an invalid buffer. Each lock needs one unlock;
// unlocking marks the texture for a new upload.
void *KRPixelBufferLockPixels(KRPixelBufferRef pixelBuffer, size_t *outRowBytes);
KRSuccess KRPixelBufferUnlockPixels(KRPixelBufferRef pixelBuffer);

// The buffer's texture (owned by the buffer), uploaded when the pixels changed.
KRTextureRef KRPixelBufferGetTexture(KRPixelBufferRef pixelBuffer, KRError *err);

// Serialized form: a small header (size, format) and the deflate-compressed
// pixels. The bytes are kr_malloc'd and belong to the caller.
KRSuccess KRPixelBufferSerialize(KRPixelBufferRef pixelBuffer, void **outBytes, uint64_t *outLength, KRError *err);
KRPixelBufferRef KRPixelBufferCreateFromSerializedData(const void *bytes, uint64_t length, KRError *err);

// Writes an RGBA PNG file of 8 or 16 bits per channel (values clamped to
// 0..1), at zlib level 1 with the Sub row filter (fast). The file is written
// to a temporary file beside it and renamed, so a failed write leaves the old
// file; a link is followed, a device, FIFO, socket or folder refused.
KRSuccess KRPixelBufferWriteToPNGFileAtPath(KRPixelBufferRef pixelBuffer, KRUTF16String path,
                                            int32_t bitsPerChannel, KRError *err);
KRSuccess KRPixelBufferWriteToPNGFileAtUTF8Path(KRPixelBufferRef pixelBuffer, const char *path,
                                                int32_t bitsPerChannel, KRError *err);
// The same with zlib's compression level 0 (none, fastest) to 9 (smallest), or
// -1 for the default.
KRSuccess KRPixelBufferWriteToPNGFileAtUTF8PathWithCompression(KRPixelBufferRef pixelBuffer, const char *path,
                                                               int32_t bitsPerChannel, int32_t compressionLevel,
                                                               KRError *err);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif
