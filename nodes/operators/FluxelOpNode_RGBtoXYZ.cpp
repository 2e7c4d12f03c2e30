/*
 * Works out a colour matrix on the CPU while the program is being emitted and writes its rows into
 * the text as literals. emitColourProgram() gets the numbers from conversionMatrix(), which reads
 * the selected popup item, and hands them to matrixProgram() to be turned into instructions. A
 * change of primaries therefore takes effect only when the text is emitted again.
 */
#include "nodes/operators/FluxelOpNode_RGBtoXYZ.h"

#include "nodes/operators/ColorMatrixOps.h"
#include "nodes/operators/FluxelColourSpaceTables.h"
#include "platform/foundation/Format.h"

using foundation::format;
using Tables = FluxelColourSpaceTables;

const FluxelNodeClass& FluxelOpNode_RGBtoXYZ::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_RGBtoXYZ>(
      "FluxelOpNode_RGBtoXYZ", {.displayName = "Linear to XYZ",
                                .category = "Colorspace",
                                .description = "Converts linear RGB input to device-independent CIE XYZ color.",
                                .iconName = "nodeicon_toxyz",
                                .parameterNames = std::vector<std::string>{"Source RGB"}});
  return k;
}

foundation::Ref<FluxelOpNode_RGBtoXYZ> FluxelOpNode_RGBtoXYZ::create(const std::string& name, FluxelTree*) {
  auto node = build<FluxelOpNode_RGBtoXYZ>(name, kFluxelNodeType_Operator, {{"input"}}, {{"color"}});
  node->appendPopupParameter("Source RGB", Tables::xyzPrimariesItems(), 0);
  return node;
}

void FluxelOpNode_RGBtoXYZ::conversionMatrix(float* out) const {
  const FluxelRGBPrimaries set = Tables::xyzPrimaries(popupIndex(kPrimaries));
  Tables::rgbToXYZ(set, out);
  // White 0 is the one the result is relative to, so a set that already uses it skips the
  // adaptation.
  if (set.defaultWhite == 0) return;
  float ca[16];
  Tables::adaptation(set.defaultWhite, 0, ca);
  matmul4(out, ca, out);  // adapt after the set's matrix
}

// t must not name the input: the first DP3 writes t.r, and the next two rows still read the
// input's red. emitColourProgram() gets such a name from outOrTemp().
std::string FluxelOpNode_RGBtoXYZ::matrixProgram(const float* m, const std::string& out, const std::string& t,
                                                 const std::string& in) {
  const std::string r0 = matrixRowText(m, 0), r1 = matrixRowText(m, 1), r2 = matrixRowText(m, 2);
  std::string text =
      format("DP3 %s.r, %s, %s; \nDP3 %s.g, %s, %s; \nDP3 %s.b, %s, %s; \nMOV %s.a, 1.0; \n", t.c_str(), in.c_str(),
             r0.c_str(), t.c_str(), in.c_str(), r1.c_str(), t.c_str(), in.c_str(), r2.c_str(), t.c_str());
  // This copies all four channels, so the 1.0 already in the temporary's alpha reaches the output
  // too.
  if (t != out) text += format("MOV %s, %s; \n", out.c_str(), t.c_str());
  return text;
}

std::string FluxelOpNode_RGBtoXYZ::emitColourProgram(const std::string& out, const std::string& in) {
  float m[16];
  conversionMatrix(m);
  return matrixProgram(m, out, outOrTemp(out, in), in);
}
