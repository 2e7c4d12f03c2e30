// Fuzz target: PNG files read into pixel buffers. The reader takes a path, so
// each input is written to a scratch file of this process first.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "platform/kiron/KRPixelBuffer.h"

namespace {

std::string& scratchPath() {
  static std::string path;
  return path;
}

void removeScratch() { std::remove(scratchPath().c_str()); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLogs();
  const char* dir = std::getenv("TMPDIR");
  scratchPath() = std::string(dir && *dir ? dir : "/tmp") + "/cascor-fuzz-png-" + std::to_string(getpid()) + ".png";
  std::atexit(removeScratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* file = std::fopen(scratchPath().c_str(), "wb");
  if (!file) std::abort();
  if (size && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
  KRError err{};
  KRPixelBufferRef pixels = KRPixelBufferCreateFromFileAtUTF8Path(scratchPath().c_str(), 0, &err);
  KRErrorClear(&err);
  if (pixels) {
    size_t rowBytes = 0;
    if (!KRPixelBufferLockPixels(pixels, &rowBytes)) std::abort();
    KRPixelBufferUnlockPixels(pixels);
    KRPixelBufferRelease(pixels);
  }
  return 0;
}
