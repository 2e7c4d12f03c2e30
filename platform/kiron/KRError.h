// KRError: the 208-byte error record of the imaging layer's C interface.
//
// The caller zeroes a record and passes its address (NULL: no record wanted).
// A failing call zeroes the record and fills code, location (the failing
// function's name) and description (the message); both texts are kr_malloc'd
// and belong to the caller, who frees them with kr_free (KRErrorClear does it).
// A call never reads a record nor frees what it held before.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/kiron/KRTypes.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)  // the library's exported interface

typedef struct KRError {
  uint8_t head[176];  // framework head, zero
  int32_t code;
  int32_t reserved0;
  char *location;
  char *description;
  void *reserved1;
} KRError;

// Error codes of the imaging layer.
enum {
  kKRError_None = 0,
  kKRError_InvalidArgument = 7001,  // null handle, bad size, bad format
  kKRError_NoGPUAccess = 7002,      // the GPU access lock could not be taken
  kKRError_NoGLContext = 7003,      // no usable OpenGL context
  kKRError_ProgramCompile = 7004,   // GL rejected a program; message has its position
  kKRError_FileIO = 7005,           // a file could not be read or written
  kKRError_BadData = 7006,          // malformed image file or serialized data
  kKRError_OutOfMemory = 7007,
  kKRError_GL = 7008,               // an OpenGL call failed
  kKRError_Internal = 7009          // an unexpected exception inside the layer
};

// Zeroes `err` and fills code, location and description (copies). NULL is ignored.
void KRErrorSet(KRError *err, int32_t code, const char *location, const char *description);
// Frees the texts a record holds and zeroes it. NULL is ignored.
void KRErrorClear(KRError *err);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(KRError) == 208, "KRError is 208 bytes");
static_assert(offsetof(KRError, code) == 176);
static_assert(offsetof(KRError, reserved0) == 180);
static_assert(offsetof(KRError, location) == 184);
static_assert(offsetof(KRError, description) == 192);
static_assert(offsetof(KRError, reserved1) == 200);
#endif
