// C face of pixel buffers.
#include "platform/kiron/KRPixelBuffer.h"

#include <cstring>
#include <memory>

#include "platform/kiron/GPUAccessLock.h"
#include "platform/kiron/Handles.h"
#include "platform/kiron/ImageMemoryLimit.h"
#include "platform/kiron/PNGCodec.h"
#include "platform/kiron/PixelBuffer.h"
#include "platform/kiron/PixelBufferArchive.h"
#include "platform/kiron/Texture.h"
#include "platform/kiron/UTF16Text.h"

using namespace kiron;

namespace {

// Wraps pixel buffers for C callers: handles are turned into PixelBuffer objects here, and the
// real work goes to PNGCodec, PixelBufferArchive or the object itself. Calls that report errors
// run inside guarded, which is given the function's name, the error output and the result for a
// failure. Size, format and row-byte queries skip that and answer 0 when handleCast yields
// nothing. UTF-16 paths are converted to UTF-8 and then take the same route as UTF-8 paths, ending
// in the path check of requirePath.
std::string requirePath(const char* path) {
  // The null test has to come first: it keeps the dereference from running, and building a
  // std::string from a null pointer is undefined.
  require(path != nullptr && *path != '\0', "path is empty");
  return path;
}

uint32_t deepFormatFor(uint32_t options) {
  // Tests one bit, so other option bits have no effect: options 0 selects doubles for deep files,
  // options 1 selects floats.
  return options & kKRPixelBufferOption_DeepFilesAsFloat ? kKRPixelFormat_RGBAFloat : kKRPixelFormat_RGBADouble;
}

}  // namespace

extern "C" {

KRPixelBufferRef KRPixelBufferCreate(void*, int32_t width, int32_t height, uint32_t pixelFormat, KRError* err) {
  return guarded<KRPixelBufferRef>("KRPixelBufferCreate", err, nullptr, [&] {
    // The allocator argument is ignored, and width, height and format reach the PixelBuffer
    // constructor unchecked by this function.
    return makeHandle<_KRPixelBuffer>(new PixelBuffer(width, height, pixelFormat));
  });
}

KRPixelBufferRef KRPixelBufferCreateFromFileAtPath(KRUTF16String path, uint32_t options, KRError* err) {
  return guarded<KRPixelBufferRef>("KRPixelBufferCreateFromFileAtPath", err, nullptr, [&] {
    std::string utf8 = utf8FromUTF16(path);
    // An empty string fails in requirePath before the reader is called. The format passed along is
    // the one wanted for deep files only.
    return makeHandle<_KRPixelBuffer>(PNGCodec::read(requirePath(utf8.c_str()), deepFormatFor(options)));
  });
}

KRPixelBufferRef KRPixelBufferCreateFromFileAtUTF8Path(const char* path, uint32_t options, KRError* err) {
  return guarded<KRPixelBufferRef>("KRPixelBufferCreateFromFileAtUTF8Path", err, nullptr, [&] {
    return makeHandle<_KRPixelBuffer>(PNGCodec::read(requirePath(path), deepFormatFor(options)));
  });
}

void KRSetMaximumDecodedImageBytes(uint64_t bytes) { ImageMemoryLimit::setMaximumBytes(bytes); }

uint64_t KRGetMaximumDecodedImageBytes(void) { return ImageMemoryLimit::maximumBytes(); }

KRPixelBufferRef KRPixelBufferRetain(KRPixelBufferRef pixelBuffer) {
  return static_cast<KRPixelBufferRef>(retainHandle<_KRPixelBuffer>(pixelBuffer));
}

void KRPixelBufferRelease(KRPixelBufferRef pixelBuffer) {
  // There is no error output to fill, because the signature gives the caller no way to receive
  // one.
  guardedVoid("KRPixelBufferRelease", nullptr, [&] { releaseHandle<_KRPixelBuffer>(pixelBuffer); });
}

int32_t KRPixelBufferGetWidth(KRPixelBufferRef pixelBuffer) {
  _KRPixelBuffer* h = handleCast<_KRPixelBuffer>(pixelBuffer);
  // 0 means that the handle was not accepted, so callers can tell it from a real width without an
  // error object.
  return h ? h->impl->width() : 0;
}

int32_t KRPixelBufferGetHeight(KRPixelBufferRef pixelBuffer) {
  _KRPixelBuffer* h = handleCast<_KRPixelBuffer>(pixelBuffer);
  return h ? h->impl->height() : 0;
}

uint32_t KRPixelBufferGetPixelFormat(KRPixelBufferRef pixelBuffer) {
  _KRPixelBuffer* h = handleCast<_KRPixelBuffer>(pixelBuffer);
  return h ? h->impl->pixelFormat() : 0;
}

size_t KRPixelBufferGetRowBytes(KRPixelBufferRef pixelBuffer) {
  _KRPixelBuffer* h = handleCast<_KRPixelBuffer>(pixelBuffer);
  return h ? h->impl->rowBytes() : 0;
}

void* KRPixelBufferLockPixels(KRPixelBufferRef pixelBuffer, size_t* outRowBytes) {
  _KRPixelBuffer* h = handleCast<_KRPixelBuffer>(pixelBuffer);
  // Leaves before outRowBytes is touched, so a caller passing an invalid handle must not rely on
  // that value being set.
  if (!h) return nullptr;
  if (outRowBytes) *outRowBytes = h->impl->rowBytes();
  return h->impl->lock();
}

KRSuccess KRPixelBufferUnlockPixels(KRPixelBufferRef pixelBuffer) {
  _KRPixelBuffer* h = handleCast<_KRPixelBuffer>(pixelBuffer);
  // False covers two cases: the handle was rejected, in which case unlock is not called, or unlock
  // itself answered false.
  return h && h->impl->unlock() ? KRTrue : KRFalse;
}

KRTextureRef KRPixelBufferGetTexture(KRPixelBufferRef pixelBuffer, KRError* err) {
  return guarded<KRTextureRef>("KRPixelBufferGetTexture", err, nullptr, [&] {
    PixelBuffer& p = implOf<_KRPixelBuffer>(pixelBuffer, "pixel buffer");
    // Opened after the handle check, so a bad handle fails without asking for GPU access, and held
    // until the texture call has returned.
    GPUAccessScope access("KRPixelBufferGetTexture");
    // No retain is added here: the caller borrows the buffer's texture and must retain it to keep
    // it beyond the buffer.
    return p.texture();
  });
}

KRSuccess KRPixelBufferSerialize(KRPixelBufferRef pixelBuffer, void** outBytes, uint64_t* outLength, KRError* err) {
  return guarded<KRSuccess>("KRPixelBufferSerialize", err, KRFalse, [&] {
    PixelBuffer& p = implOf<_KRPixelBuffer>(pixelBuffer, "pixel buffer");
    // Checked before the compression work, so a call with nowhere to put its result fails early.
    require(outBytes && outLength, "output pointers are null");
    std::vector<uint8_t> bytes = PixelBufferArchive::serialize(p);
    // The vector frees its storage when this block ends, so the bytes are copied into memory that
    // the caller can hand to kr_free. Both outputs are written only after the copy succeeded; an
    // earlier failure leaves them as they were.
    void* copy = kr_malloc(bytes.size());
    // kr_malloc asks for at least one byte, so null here means that memory ran out, even for a
    // zero size.
    if (!copy) throw std::bad_alloc();
    std::memcpy(copy, bytes.data(), bytes.size());
    *outBytes = copy;
    *outLength = bytes.size();
    return KRTrue;
  });
}

KRPixelBufferRef KRPixelBufferCreateFromSerializedData(const void* bytes, uint64_t length, KRError* err) {
  return guarded<KRPixelBufferRef>("KRPixelBufferCreateFromSerializedData", err, nullptr, [&] {
    // The input stays the caller's: it is passed as const, and this function neither keeps nor
    // frees it.
    return makeHandle<_KRPixelBuffer>(PixelBufferArchive::deserialize(static_cast<const uint8_t*>(bytes), length));
  });
}

KRSuccess KRPixelBufferWriteToPNGFileAtPath(KRPixelBufferRef pixelBuffer, KRUTF16String path, int32_t bits,
                                            KRError* err) {
  return guarded<KRSuccess>("KRPixelBufferWriteToPNGFileAtPath", err, KRFalse, [&] {
    // The handle is resolved before the path is converted, so when both are bad the handle is the
    // one that fails.
    PixelBuffer& p = implOf<_KRPixelBuffer>(pixelBuffer, "pixel buffer");
    std::string utf8 = utf8FromUTF16(path);
    PNGCodec::write(p, requirePath(utf8.c_str()), bits);
    return KRTrue;
  });
}

KRSuccess KRPixelBufferWriteToPNGFileAtUTF8Path(KRPixelBufferRef pixelBuffer, const char* path, int32_t bits,
                                                KRError* err) {
  return guarded<KRSuccess>("KRPixelBufferWriteToPNGFileAtUTF8Path", err, KRFalse, [&] {
    PixelBuffer& p = implOf<_KRPixelBuffer>(pixelBuffer, "pixel buffer");
    PNGCodec::write(p, requirePath(path), bits);
    return KRTrue;
  });
}

KRSuccess KRPixelBufferWriteToPNGFileAtUTF8PathWithCompression(KRPixelBufferRef pixelBuffer, const char* path,
                                                               int32_t bits, int32_t compressionLevel, KRError* err) {
  return guarded<KRSuccess>("KRPixelBufferWriteToPNGFileAtUTF8PathWithCompression", err, KRFalse, [&] {
    PixelBuffer& p = implOf<_KRPixelBuffer>(pixelBuffer, "pixel buffer");
    // The level is handed on without a range check at this point. The two writers above leave it
    // out and get whatever PNGCodec::write uses by default.
    PNGCodec::write(p, requirePath(path), bits, compressionLevel);
    return KRTrue;
  });
}

}  // extern "C"
