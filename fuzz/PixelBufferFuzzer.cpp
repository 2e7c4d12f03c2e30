// Fuzz target: serialized pixel buffers (pasteboard images, cached frames);
// what reads serializes again and reads back.
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "platform/kiron/KRPixelBuffer.h"
#include "platform/kiron/KRRef.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLogs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  KRError err{};
  KRPixelBufferRef pixels = KRPixelBufferCreateFromSerializedData(data, size, &err);
  KRErrorClear(&err);
  if (!pixels) return 0;
  void* bytes = nullptr;
  uint64_t length = 0;
  if (!KRPixelBufferSerialize(pixels, &bytes, &length, &err)) std::abort();
  KRPixelBufferRef again = KRPixelBufferCreateFromSerializedData(bytes, length, &err);
  if (!again) std::abort();
  KRPixelBufferRelease(again);
  kr_free(bytes);
  KRPixelBufferRelease(pixels);
  return 0;
}
