/*
 * Turns popup positions into colour data, and that data into 4 × 4 matrices. A primaries lookup
 * yields chromaticities, scale factors and a default white, which rgbToXYZ and xyzToRGB pass to
 * the matrix builders. The adaptation step works on white indices, the results of
 * whiteIndexForItem, not on popup positions. Item lists and lookups are tied only by position, so
 * an entry moved in one must move in the other.
 */
#include "nodes/operators/FluxelColourSpaceTables.h"

#include <cstring>

#include "nodes/operators/ColorMatrixOps.h"

namespace {

enum { kRec709 = 0, kSMPTEC = 1, kEBU = 2 };

// Sets whose factors follow from their white.
FluxelRGBPrimaries fromWhite(float xr, float yr, float xg, float yg, float xb, float yb, float xw, float yw,
                             int defaultWhite) {
  // The scales stay zero until the next call derives them from the white. That call takes the
  // three x values with the white's x, then the y values with its y, unlike the xy pairs of this
  // function's own parameters.
  FluxelRGBPrimaries p{{xr, xg, xb}, {yr, yg, yb}, {0, 0, 0}, defaultWhite};
  ConvertChromaticityWhitePoint_xy_to_RGB(p.scale, xr, xg, xb, xw, yr, yg, yb, yw);
  return p;
}

// The default branch is Rec. 709 and also catches negative and too large items. Items 3 and 4
// differ between callers or have stored scales, so both callers must handle them before coming
// here.
FluxelRGBPrimaries commonSet(int64_t item) {
  switch (item) {
    case kSMPTEC: return fromWhite(0.63f, 0.34f, 0.31f, 0.595f, 0.155f, 0.07f, 0.3127f, 0.329f, 0);
    case kEBU: return fromWhite(0.64f, 0.33f, 0.29f, 0.60f, 0.15f, 0.06f, 0.3127f, 0.329f, 0);
    default: return fromWhite(0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f, 0.3127f, 0.329f, 0);
  }
}

const FluxelRGBPrimaries kAdobe = {{0.64f, 0.21f, 0.15f}, {0.33f, 0.71f, 0.06f}, {0.297361f, 0.627355f, 0.075285f}, 0};
// The white index 3 is D50 in the numbering of whiteIndexForItem.
const FluxelRGBPrimaries kWideGamut = {
    {0.735f, 0.115f, 0.157f}, {0.265f, 0.826f, 0.018f}, {0.258187f, 0.724938f, 0.016875f}, 3};

// The order must match labWhiteItems. The D65 entry has adapts false and all-zero matrices, so
// test adapts before multiplying. Each row gives one output component: for D50 to 6500 K, X =
// 0.955556 × 0.963963 - 0.023049 + 0.063197 × 0.824145, about 0.9502, the X of the D65 entry.
const FluxelLabWhite kLabWhites[5] = {
    {0.963963, 0.824145, true,
     {{0.955556, -0.023049, 0.063197}, {-0.028302, 1.009944, 0.021018}, {0.012305, -0.020494, 1.330084}},
     {{1.047835, 0.022897, -0.050147}, {0.029556, 0.990481, -0.017056}, {-0.009238, 0.015050, 0.752034}}},
    {0.956543, 0.920264, true,
     {{0.972990, -0.013357, 0.036285}, {-0.016440, 1.004598, 0.012078}, {0.007051, -0.011734, 1.187991}},
     {{1.028213, 0.013304, -0.031540}, {0.016898, 0.995522, -0.010637}, {-0.005936, 0.009754, 0.841840}}},
    {0.950166, 1.087654, false, {}, {}},
    {0.949420, 1.224930, true,
     {{1.020813, 0.009243, -0.022785}, {0.011641, 0.998329, -0.007655}, {-0.004330, 0.007144, 0.886059}},
     {{0.979823, -0.009251, 0.025117}, {-0.011388, 1.001719, 0.008361}, {0.004880, -0.008121, 1.128649}}},
    {0.980706, 1.182249, true,
     {{0.990490, -0.007115, -0.011434}, {-0.012269, 1.015427, -0.002878}, {-0.003515, 0.006679, 0.919313}},
     {{1.009732, 0.006993, 0.012581}, {0.012211, 0.984871, 0.003235}, {0.003772, -0.007129, 1.087795}}},
};

}  // namespace

std::vector<std::string> FluxelColourSpaceTables::convertRGBSpaceItems() {
  return {"HD / sRGB (Rec. 709)", "NTSC (SMPTE-C)", "PAL (EBU 3213)", "ProPhoto RGB", "Adobe RGB (1998)"};
}

std::vector<std::string> FluxelColourSpaceTables::xyzPrimariesItems() {
  return {"HD / sRGB (Rec. 709)", "NTSC (SMPTE-C)", "PAL (EBU 3213)", "Wide Gamut RGB", "Adobe RGB (1998)"};
}

std::vector<std::string> FluxelColourSpaceTables::whitePointItems() {
  return {"default for selected color space", "D40", "D45", "D50", "D55", "D60", "D65", "D70"};
}

std::vector<std::string> FluxelColourSpaceTables::labWhiteItems() {
  return {"D50", "D55", "D65", "D75", "Illuminant C"};
}

FluxelRGBPrimaries FluxelColourSpaceTables::convertRGBSpacePrimaries(int64_t item) {
  if (item == 3) return fromWhite(0.7347f, 0.2653f, 0.1596f, 0.8404f, 0.0366f, 0.0001f, 0.3457f, 0.3585f, 3);
  if (item == 4) return kAdobe;
  return commonSet(item);
}

FluxelRGBPrimaries FluxelColourSpaceTables::xyzPrimaries(int64_t item) {
  if (item == 3) return kWideGamut;
  if (item == 4) return kAdobe;
  return commonSet(item);
}

// Popup order and index order part at D65, which is item 6 but index 0, and this moves D70 from
// item 7 to index 6.
int FluxelColourSpaceTables::whiteIndexForItem(int64_t item, int setDefault) {
  if (item >= 1 && item <= 5) return int(item);  // D40 .. D60
  if (item == 6) return 0;                       // D65
  if (item == 7) return 6;                       // D70
  return setDefault;
}

void FluxelColourSpaceTables::rgbToXYZ(const FluxelRGBPrimaries& s, float* out) {
  RGBtoXYZColorTransformMatrixFromChromaticities(out, s.x[0], s.x[1], s.x[2], s.y[0], s.y[1], s.y[2], s.scale[0],
                                                 s.scale[1], s.scale[2]);
}

void FluxelColourSpaceTables::xyzToRGB(const FluxelRGBPrimaries& s, float* out) {
  // All sixteen floats are cleared first, so an element the builder leaves alone is zero; out must
  // have room for the full matrix.
  std::memset(out, 0, 16 * sizeof(float));
  XYZtoRGBColorTransformMatrixFromChromaticities(out, s.x[0], s.x[1], s.x[2], s.y[0], s.y[1], s.y[2], s.scale[0],
                                                 s.scale[1], s.scale[2]);
}

void FluxelColourSpaceTables::adaptation(int from, int to, float* out) {
  // The adaptation matrix arrives in row order, so it goes through a local buffer and is
  // transposed into the column order of the other matrices.
  float rowOrder[16];
  ChromaticAdaptationMatrix(rowOrder, from, to);
  transpose_matrix_4x4(out, rowOrder);
}

const FluxelLabWhite& FluxelColourSpaceTables::labWhite(int64_t item) {
  return kLabWhites[item >= 0 && item < 5 ? item : 0];
}
