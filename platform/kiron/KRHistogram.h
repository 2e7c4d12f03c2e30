// KRHistogram: channel histograms of 8-bit RGBA images.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/kiron/KRTypes.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)  // the library's exported interface

// Fills `dest` (4096 bytes: four tables of 256 unsigned 32-bit counts, red,
// green, blue, alpha) with the counts of each 8-bit value over the image. The
// tables are zeroed first. False (dest untouched) for a null pointer, a
// negative size or row bytes shorter than a row.
KRSuccess KRImageCalcHistogram_RGBA_int8(int32_t width, int32_t height, const void *baseAddress, size_t rowBytes,
                                         uint32_t *dest);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif
