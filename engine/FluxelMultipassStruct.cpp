/*
 * Finds a record by stepping from one to the next, since their variable parts make the positions
 * impossible to compute directly. Each step is bounds-checked before anything is read.
 */
#include "engine/FluxelMultipassStruct.h"

#include <cstdio>
#include <cstring>

namespace {

uint32_t readUInt32(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);  // records need not be aligned
  return v;
}

// Whether `size` bytes from `offset` lie inside `length`.
bool fits(size_t offset, size_t size, size_t length) { return offset <= length && size <= length - offset; }

}  // namespace

extern "C" const void* FindPassInMultipassStruct(const void* buffer, size_t length, uint32_t passIndex) {
  if (!buffer || !fits(0, kFluxelMultipassStructHeaderSize, length)) return nullptr;
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  if (passIndex >= readUInt32(bytes)) return nullptr;
  size_t offset = kFluxelMultipassStructHeaderSize;
  for (uint32_t position = 0;; ++position) {
    // The fixed part must fit before the number and length in it are read.
    if (!fits(offset, kFluxelMultipassRecordFixedSize, length)) return nullptr;
    if (position == passIndex) return bytes + offset;
    const uint32_t number = readUInt32(bytes + offset);
    if (number != position) {
      std::fprintf(stderr, "** FindPassInMultipassStruct failed, pass data may be corrupt (%i -- %i)\n", int(position),
                   int(number));
      return nullptr;
    }
    const uint32_t variable = readUInt32(bytes + offset + kFluxelMultipassRecordVariableLengthOffset);
    // Once this holds, the addition below cannot overflow or pass the end. With 20 variable bytes
    // in record 0, record 1 starts at 16 + 140 + 20 = 176.
    if (!fits(offset + kFluxelMultipassRecordFixedSize, variable, length)) return nullptr;
    offset += kFluxelMultipassRecordFixedSize + variable;
  }
}
