// 4x4 matrix helpers.
#include "platform/kiron/KRMatrix.h"

extern "C" {

// Builds the transpose in a local array first, so an in-place call never reads an element already
// overwritten.
void KR4x4MatrixTranspose(const double* src, double* dst) {
  if (!src || !dst) return;
  double t[16];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) t[c * 4 + r] = src[r * 4 + c];
  for (int i = 0; i < 16; ++i) dst[i] = t[i];
}

}  // extern "C"
