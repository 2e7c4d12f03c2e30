// PixelConversion: conversion between the pixel formats of the layer.
//
// Used by texture uploads and read-backs (GPU read-backs happen in the
// storage format, fast on every driver, and are converted here on the CPU)
// and by PNG coding. Every row goes through single-precision values in
// straight-line loops the compiler vectorises; nothing is divided per value.
//
// - 8-bit values v become the float nearest v / 255; 16-bit values
//   v / 65535 within one unit in the last place. Both round trips are exact.
// - 8- and 16-bit targets clamp to 0..1 (NaN gives 0) and round to nearest;
//   half-float targets round to nearest even.
// - With kAlphaPremultiply the colour channels are multiplied by alpha; with
//   kAlphaUnpremultiply divided by it (one reciprocal per pixel), a pixel of
//   alpha 0 or less keeping colour 0.
//
// Large images are split by rows over ParallelRows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kiron {

// Unsigned 16 bits a channel, as 16-bit PNG rows hold them (host byte
// order): a conversion format only, never a texture or pixel-buffer format.
constexpr uint32_t kPixelConversionFormat_RGBA16 = 0x10;

enum PixelAlphaMode : uint32_t {
  kAlphaUnchanged = 0,
  kAlphaPremultiply = 1,
  kAlphaUnpremultiply = 2,
};

// Bytes of one RGBA pixel in `format` (the layer's four formats and RGBA16); 0 when unknown.
size_t bytesPerConvertedPixel(uint32_t format);

// Converts `width` RGBA pixels from `src` in `srcFormat` to `dst` in `dstFormat`.
// Both formats must be known; `src` and `dst` must not overlap unless equal
// with the same format.
void convertPixelRow(uint32_t srcFormat, const void* src, uint32_t dstFormat, void* dst, size_t width,
                     PixelAlphaMode alpha = kAlphaUnchanged);

// Converts a whole image with the given row strides, large ones on several threads.
void convertPixels(uint32_t srcFormat, const void* src, size_t srcRowBytes, uint32_t dstFormat, void* dst,
                   size_t dstRowBytes, size_t width, size_t height, PixelAlphaMode alpha = kAlphaUnchanged);

uint8_t unitToByte(double value);

}  // namespace kiron
