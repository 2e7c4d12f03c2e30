// PixelConversion: row conversion between the pixel formats of the layer.
//
// Used by pixel-buffer uploads and read-backs and by PNG encoding: GPU
// read-backs happen in the surface's own storage format (fast on every driver)
// and are converted here on the CPU. 8-bit targets clamp to 0..1 and round to
// nearest; half-float targets round to nearest even.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kiron {

// Converts `width` RGBA pixels from `src` in `srcFormat` to `dst` in `dstFormat`.
// Both formats must be known (KRPixelFormatBytesPerPixel > 0).
void convertPixelRow(uint32_t srcFormat, const void* src, uint32_t dstFormat, void* dst, size_t width);

// Converts a whole image with the given row strides.
void convertPixels(uint32_t srcFormat, const void* src, size_t srcRowBytes, uint32_t dstFormat, void* dst,
                   size_t dstRowBytes, size_t width, size_t height);

uint8_t unitToByte(double value);

}  // namespace kiron
