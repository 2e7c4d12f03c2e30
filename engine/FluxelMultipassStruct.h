// FindPassInMultipassStruct: lookup in a flat buffer of pass records that a
// host hands over (the library itself writes none).
//
//   byte 0    header (16 bytes): uint32 pass count, then reserved
//   byte 16   record 0: fixed part of 140 bytes
//               offset 0   uint32 pass number (equals the record's position)
//               offset 36  uint32 length of the variable data after the fixed part
//             variable data
//   ...       record 1 starts 140 + length bytes after record 0, and so on
//
// The buffer's length is part of the call, so a corrupt or truncated buffer
// can never make the walk read past its end.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  kFluxelMultipassStructHeaderSize = 16,
  kFluxelMultipassRecordFixedSize = 140,
  kFluxelMultipassRecordVariableLengthOffset = 36
};

// The address of the record with `passIndex`, or NULL when the index is not
// below the count, when a record (or its fixed part) does not lie wholly
// inside the `length` bytes, or when a record before it carries a pass number
// other than its position (logged to stderr as possible corruption).
const void* FindPassInMultipassStruct(const void* buffer, size_t length, uint32_t passIndex);

#ifdef __cplusplus
}
#endif
