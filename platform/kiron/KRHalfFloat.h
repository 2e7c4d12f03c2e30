// KRHalfFloat: IEEE 754 half-precision conversion, as pixel format 2 stores it.
// Float to half rounds to nearest, ties to even; overflow gives infinity, NaN
// stays NaN (quiet), tiny values become subnormals or signed zero.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)  // the library's exported interface

uint16_t KRHalfFromFloat(float value);
float KRFloatFromHalf(uint16_t half);
void KRConvertFloatToHalf(const float *src, uint16_t *dst, size_t count);
void KRConvertHalfToFloat(const uint16_t *src, float *dst, size_t count);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif
