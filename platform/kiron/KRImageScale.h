// KRImageScale: resampling of RGBA float images on the CPU.
//
// The samples are points, not pixel areas: the first and last columns (rows)
// of the result are the source's first and last, and column j samples the
// source at j (sw - 1) / (dw - 1), linearly between neighbours (a side of 1
// takes the source's first column). Tables kept as images (look-up tables)
// thus keep their end points.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/kiron/KRError.h"
#include "platform/kiron/KRTypes.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)  // the library's exported interface

// Scales `sw` x `sh` pixels of four floats (rows of `srcRowBytes`) into
// `dw` x `dh` (rows of `dstRowBytes`). Fails with kKRError_InvalidArgument
// for a size below 1, rows too short, or missing buffers.
KRSuccess KRImageScale_RGBA_float32(const float *src, int32_t sw, int32_t sh, size_t srcRowBytes, float *dst,
                                    int32_t dw, int32_t dh, size_t dstRowBytes, KRError *err);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif
