// FluxelColourSpaceTables: the fixed data of the colour-space nodes.
//
// RGB primaries sets (the xy chromaticities of red, green and blue, their
// scale factors Sr, Sg, Sb and the set's own white as a white index of
// ChromaticAdaptationMatrix), the white-point popup of Convert RGB Space, and
// the CIELAB whites with their stored Bradford rows. Matrices built here are
// in column order (ColorMatrixOps); adaptation is applied to XYZ.
// Used by Convert RGB Space, Linear to XYZ, XYZ to Linear and the two L*a*b*
// nodes while they generate program text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FluxelRGBPrimaries {
  float x[3], y[3];  // red, green, blue
  float scale[3];    // Sr, Sg, Sb
  int defaultWhite;  // white index of the set's own white
};

// One CIELAB white: its XYZ at Y = 1 and the adaptation rows between it and
// the 6500 K white that XYZ is taken relative to (none for D65).
struct FluxelLabWhite {
  double X, Z;
  bool adapts;
  double toD65[3][3];    // white to 6500 K (L*a*b* to XYZ)
  double fromD65[3][3];  // 6500 K to white (XYZ to L*a*b*)
};

class FluxelColourSpaceTables {
 public:
  // Items of the popups.
  static std::vector<std::string> convertRGBSpaceItems();  // ... "ProPhoto RGB", "Adobe RGB (1998)"
  static std::vector<std::string> xyzPrimariesItems();     // ... "Wide Gamut RGB", "Adobe RGB (1998)"
  static std::vector<std::string> whitePointItems();
  static std::vector<std::string> labWhiteItems();

  // The set of a popup item; an item outside the list is Rec. 709. Item 3
  // is ProPhoto RGB in Convert RGB Space and Wide Gamut RGB in the XYZ nodes.
  static FluxelRGBPrimaries convertRGBSpacePrimaries(int64_t item);
  static FluxelRGBPrimaries xyzPrimaries(int64_t item);

  // White index of a white-point popup item; item 0 and items outside the
  // list give the set's default.
  static int whiteIndexForItem(int64_t item, int setDefault);

  static void rgbToXYZ(const FluxelRGBPrimaries& set, float* out16);
  static void xyzToRGB(const FluxelRGBPrimaries& set, float* out16);
  // The Bradford matrix from white index `from` to `to`, in column order.
  static void adaptation(int from, int to, float* out16);

  // An item outside the list is D50.
  static const FluxelLabWhite& labWhite(int64_t item);
};
