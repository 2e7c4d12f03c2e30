/*
 * Converts colours with a single 3x3 matrix worked out on the CPU and written into the program as
 * constants. conversionMatrix reads the four popups and calls transformMatrixForColorPrimaries
 * twice, once towards XYZ and once back, then multiplies the halves; emitColourProgram turns the
 * rows into three dot products. Since the matrix is part of the text, a new popup choice needs new
 * text. A matrix is right only for linear values, hence the demand for linear input.
 */
#include "nodes/operators/FluxelOpNode_ConvertRGBSpace.h"

#include <algorithm>

#include "nodes/operators/ColorMatrixOps.h"
#include "nodes/operators/FluxelColourSpaceTables.h"
#include "platform/foundation/Format.h"

using foundation::format;
using Tables = FluxelColourSpaceTables;

const FluxelNodeClass& FluxelOpNode_ConvertRGBSpace::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_ConvertRGBSpace>(
      "FluxelOpNode_ConvertRGBSpace",
      {.displayName = "Convert RGB Space",
       .category = "Colorspace",
       .description = "Converts RGB color spaces and white points. Requires linear RGB input.",
       .iconName = "nodeicon_convertrgb",
       .parameterNames = std::vector<std::string>{"Source RGB space", "Source white point", "Output RGB space",
                                                  "Output white point"}});
  return k;
}

std::vector<std::string> FluxelOpNode_ConvertRGBSpace::colorspaceItems() { return Tables::convertRGBSpaceItems(); }

foundation::Ref<FluxelOpNode_ConvertRGBSpace> FluxelOpNode_ConvertRGBSpace::create(const std::string& name,
                                                                                   FluxelTree*) {
  auto node = build<FluxelOpNode_ConvertRGBSpace>(name, kFluxelNodeType_Operator, {{"input"}}, {{"color"}});
  // The popups follow the order of kSourceSpace to kOutputWhite, since conversionMatrix reads them
  // by index.
  node->appendPopupParameter("Source RGB space", colorspaceItems(), 0);
  node->appendPopupParameter("Source white point", Tables::whitePointItems(), 0);
  node->appendPopupParameter("Output RGB space", colorspaceItems(), 0);
  node->appendPopupParameter("Output white point", Tables::whitePointItems(), 0);
  return node;
}

void FluxelOpNode_ConvertRGBSpace::initWithCoder(foundation::KeyedUnarchiver& coder) {
  FluxelColourConversionNode::initWithCoder(coder);
  // Documents from before ProPhoto RGB carry a shorter list of spaces; their
  // popups are replaced, and their selection is not carried over.
  static const char* const kNames[] = {"Source RGB space", nullptr, "Output RGB space"};
  // Only indices 0 and 2 are visited, so the null name at index 1 is not used.
  for (int index : {int(kSourceSpace), int(kOutputSpace)}) {
    FluxelParameter* p = param(index);
    if (!p) continue;
    const auto& items = p->items();
    if (std::find(items.begin(), items.end(), "ProPhoto RGB") != items.end()) continue;
    // The list is read afresh on each pass, so replacing the output popup keeps a source popup
    // replaced just before.
    std::vector<foundation::Ref<FluxelParameter>> list = parameters();
    list[size_t(index)] = FluxelParameter::makePopup(kNames[index], this, colorspaceItems(), 0);
    setParameters(std::move(list));
  }
}

void FluxelOpNode_ConvertRGBSpace::transformMatrixForColorPrimaries(int32_t primaries, int32_t inWhite,
                                                                    int32_t outWhite, bool inverse, float* out) {
  const FluxelRGBPrimaries set = Tables::convertRGBSpacePrimaries(primaries);
  float m[16];
  if (inverse) Tables::xyzToRGB(set, m);
  else Tables::rgbToXYZ(set, m);
  // White item 0 selects the set's own white, so when both items are 0 the two indices agree and
  // the adaptation below is skipped.
  const int from = Tables::whiteIndexForItem(inWhite, set.defaultWhite);
  const int to = Tables::whiteIndexForItem(outWhite, set.defaultWhite);
  if (from == to) {
    std::copy(m, m + 16, out);
    return;
  }
  float ca[16];
  Tables::adaptation(from, to, ca);
  // Column order: matmul4(a, b) is a · b with b applied first.
  if (inverse) matmul4(out, m, ca);  // adapt XYZ, then to RGB
  else matmul4(out, ca, m);          // to XYZ, then adapt
}

void FluxelOpNode_ConvertRGBSpace::conversionMatrix(float* out) const {
  float a[16] = {}, b[16] = {};
  // The set's own white is the meeting point: the source half ends at it and the output half
  // starts from its own set's white, which is why 0 is passed on those sides.
  transformMatrixForColorPrimaries(int32_t(popupIndex(kSourceSpace)), int32_t(popupIndex(kSourceWhite)), 0, false, a);
  transformMatrixForColorPrimaries(int32_t(popupIndex(kOutputSpace)), 0, int32_t(popupIndex(kOutputWhite)), true, b);
  // The source half a is applied first. With the same space and white on both sides, b undoes a
  // and the product is the identity apart from rounding.
  matmul4(out, b, a);
}

std::string FluxelOpNode_ConvertRGBSpace::emitColourProgram(const std::string& out, const std::string& in) {
  float f[16];
  conversionMatrix(f);
  // The three DP3 lines each read the whole input. Writing red straight into a shared variable
  // would spoil the green and blue results, so a temporary is used then and copied out afterwards.
  const std::string t = outOrTemp(out, in);
  const std::string r0 = matrixRowText(f, 0), r1 = matrixRowText(f, 1), r2 = matrixRowText(f, 2);
  // DP3 ignores the fourth component, so just the 3x3 part of the matrix takes effect.
  std::string text = format("DP3 %s.r, %s, %s; \nDP3 %s.g, %s, %s; \nDP3 %s.b, %s, %s; \n", t.c_str(), in.c_str(),
                            r0.c_str(), t.c_str(), in.c_str(), r1.c_str(), t.c_str(), in.c_str(), r2.c_str());
  if (t != out) text += format("MOV %s.rgb, %s; \n", out.c_str(), t.c_str());
  return text + format("MOV %s.a, 1.0; \n", out.c_str());
}
