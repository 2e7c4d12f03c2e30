// KRTypes: the plain value types of the imaging layer's C interface.
//
// Colours are four doubles (r, g, b, a); points, sizes and rectangles are in
// pixels of the image plane, as doubles. KRBool and KRSuccess are one byte.
// Pixel formats name what a pixel buffer holds and what a surface read-back
// gives: 1 8-bit RGBA (bytes R, G, B, A), 2 half-float RGBA, 3 double RGBA,
// 4 single-precision float RGBA.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)  // the library's exported interface

typedef unsigned char KRBool;
typedef unsigned char KRSuccess;

#define KRTrue ((KRBool)1)
#define KRFalse ((KRBool)0)

typedef struct KRRGBA {
  double r, g, b, a;
} KRRGBA;

typedef struct KRPoint {
  double x, y;
} KRPoint;

typedef struct KRSize {
  double width, height;
} KRSize;

typedef struct KRRect {
  KRPoint origin;
  KRSize size;
} KRRect;

// A UTF-16 text passed by value: the number of 16-bit code units, then the
// code units. No terminator is needed. File paths of the C interface use it.
typedef struct KRUTF16String {
  uint64_t length;
  const uint16_t *chars;
} KRUTF16String;

enum {
  kKRPixelFormat_RGBA8 = 1,
  kKRPixelFormat_RGBAHalf = 2,
  kKRPixelFormat_RGBADouble = 3,
  kKRPixelFormat_RGBAFloat = 4
};

// Texture sampling modes.
enum { kKRSamplingNearest = 0, kKRSamplingLinear = 1 };

extern const KRRGBA KRZeroRGBA;   // 0, 0, 0, 0
extern const KRRGBA KRWhiteRGBA;  // 1, 1, 1, 1
extern const KRRect KRZeroRect;   // origin 0, 0, size 0 x 0
extern const KRRect KRUnitRect;   // origin 0, 0, size 1 x 1

KRRect KRMakeRect(double x, double y, double width, double height);
KRSize KRMakeSize(double width, double height);
KRRGBA KRMakeRGBA(double r, double g, double b, double a);
KRBool KRRectIsEmpty(KRRect rect);
KRBool KRSizeEqualToSize(KRSize a, KRSize b);

// Bytes per pixel of a pixel format; 0 for an unknown format.
size_t KRPixelFormatBytesPerPixel(uint32_t pixelFormat);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(KRBool) == 1 && sizeof(KRSuccess) == 1, "one-byte booleans");
static_assert(sizeof(KRRGBA) == 32, "KRRGBA is four doubles");
static_assert(sizeof(KRRect) == 32, "KRRect is origin and size");
static_assert(sizeof(KRUTF16String) == 16, "two-word text buffer");
#endif
