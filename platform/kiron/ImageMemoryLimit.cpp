/*
 * Decides whether an image of a claimed size may be decoded, and keeps the process-wide byte limit
 * used for that decision. A nonzero limit stored by a call wins; otherwise the environment
 * variable is parsed once, on the first lookup that needs it, and later changes to it go
 * unnoticed. The size check validates the sides before multiplying them, then compares the product
 * with the limit in force and throws when it is exceeded.
 */
#include "platform/kiron/ImageMemoryLimit.h"

#include <atomic>
#include <cstdlib>

#include "platform/foundation/Format.h"
#include "platform/kiron/ErrorReporting.h"

namespace kiron {

namespace {

std::atomic<uint64_t> gMaximumBytes{0};  // 0: not set by a call

// CASCOR_MAX_IMAGE_BYTES, or the default when unset or unreadable.
uint64_t limitFromEnvironment() {
  const char* text = std::getenv("CASCOR_MAX_IMAGE_BYTES");
  if (!text || !*text) return ImageMemoryLimit::kDefaultMaximumBytes;
  char* end = nullptr;
  unsigned long long n = std::strtoull(text, &end, 10);
  int shift = 0;
  if (*end == 'K' || *end == 'k') shift = 10, ++end;
  else if (*end == 'M' || *end == 'm') shift = 20, ++end;
  else if (*end == 'G' || *end == 'g') shift = 30, ++end;
  // strtoull accepts a minus sign and wraps the value, hence the test for a leading one. The last
  // test refuses a number whose shift would lose bits: with G the largest accepted is 17179869183.
  // As a valid case, 512M gives n = 512 and shift = 20, so 536870912 bytes.
  if (end == text || *end != '\0' || n == 0 || text[0] == '-' || n > (~0ull >> shift)) {
    foundation::logMessage("** CASCOR_MAX_IMAGE_BYTES '%s' is not a byte count; the limit stays %s", text,
                           ImageMemoryLimit::describeBytes(ImageMemoryLimit::kDefaultMaximumBytes).c_str());
    return ImageMemoryLimit::kDefaultMaximumBytes;
  }
  return uint64_t(n) << shift;
}

}  // namespace

uint64_t ImageMemoryLimit::maximumBytes() {
  uint64_t set = gMaximumBytes.load(std::memory_order_relaxed);
  if (set) return set;
  static const uint64_t fromEnvironment = limitFromEnvironment();
  return fromEnvironment;
}

void ImageMemoryLimit::setMaximumBytes(uint64_t bytes) { gMaximumBytes.store(bytes, std::memory_order_relaxed); }

void ImageMemoryLimit::require(int64_t width, int64_t height, uint64_t bytesPerPixel, const std::string& what) {
  if (width <= 0 || height <= 0 || width > kMaximumSide || height > kMaximumSide)
    fail(kKRError_BadData, foundation::format("%s has an unsupported size (%lli x %lli; each side 1 to %lli)",
                                              what.c_str(), (long long)width, (long long)height,
                                              (long long)kMaximumSide));
  // With each side at most 32768, width times height is at most 2^30, leaving ample room in 64
  // bits for realistic pixel sizes. For example, 20000 x 20000 at 4 bytes is 1600000000 bytes,
  // reported as 1.5 GiB and refused under the default limit.
  uint64_t bytes = uint64_t(width) * uint64_t(height) * bytesPerPixel;
  uint64_t limit = maximumBytes();
  if (bytes > limit)
    fail(kKRError_OutOfMemory,
         foundation::format("%s is too large: %lli x %lli pixels take %s decoded, over the limit of %s "
                            "(CASCOR_MAX_IMAGE_BYTES)",
                            what.c_str(), (long long)width, (long long)height, describeBytes(bytes).c_str(),
                            describeBytes(limit).c_str()));
}

std::string ImageMemoryLimit::describeBytes(uint64_t bytes) {
  if (bytes >= (uint64_t(1) << 30)) return foundation::format("%.1f GiB", double(bytes) / double(uint64_t(1) << 30));
  if (bytes >= (uint64_t(1) << 20)) return foundation::format("%.1f MiB", double(bytes) / double(uint64_t(1) << 20));
  return foundation::format("%llu bytes", (unsigned long long)bytes);
}

}  // namespace kiron
