// Constants and small helpers of the value types.
#include "platform/kiron/KRTypes.h"

extern "C" {

// Defines the shared colour and rectangle constants, and plain functions that build and test the
// value types without keeping any state.
const KRRGBA KRZeroRGBA = {0, 0, 0, 0};
const KRRGBA KRWhiteRGBA = {1, 1, 1, 1};
const KRRect KRZeroRect = {{0, 0}, {0, 0}};
const KRRect KRUnitRect = {{0, 0}, {1, 1}};

KRRect KRMakeRect(double x, double y, double width, double height) { return KRRect{{x, y}, {width, height}}; }

KRSize KRMakeSize(double width, double height) { return KRSize{width, height}; }

KRRGBA KRMakeRGBA(double r, double g, double b, double a) { return KRRGBA{r, g, b, a}; }

// A zero or negative side counts as empty, so a 5 x -1 rectangle is empty.
KRBool KRRectIsEmpty(KRRect rect) { return (rect.size.width <= 0 || rect.size.height <= 0) ? KRTrue : KRFalse; }

// Compares exactly, with no tolerance.
KRBool KRSizeEqualToSize(KRSize a, KRSize b) { return (a.width == b.width && a.height == b.height) ? KRTrue : KRFalse; }

// Four channels times the channel size; the format numbers don't follow size, as 3 takes 32 bytes
// and 4 takes 16.
size_t KRPixelFormatBytesPerPixel(uint32_t pixelFormat) {
  switch (pixelFormat) {
    case kKRPixelFormat_RGBA8: return 4;
    case kKRPixelFormat_RGBAHalf: return 8;
    case kKRPixelFormat_RGBADouble: return 32;
    case kKRPixelFormat_RGBAFloat: return 16;
    default: return 0;
  }
}

}  // extern "C"
