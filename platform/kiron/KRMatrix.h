// KRMatrix: 4x4 matrix helpers on arrays of 16 doubles in row order.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)  // the library's exported interface

// Writes the transpose of `src` into `dst`; `src` and `dst` may be the same array.
void KR4x4MatrixTranspose(const double *src, double *dst);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif
