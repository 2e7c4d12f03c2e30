/*
 * Bakes an XYZ-to-RGB matrix into fragment-program text. The popup index selects a primaries set,
 * conversionMatrix turns that set into 16 floats, and emitColourProgram hands them to the matrix
 * writer owned by FluxelOpNode_RGBtoXYZ, so both directions share one instruction layout.
 */
#include "nodes/operators/FluxelOpNode_XYZtoRGB.h"

#include "nodes/operators/FluxelColourSpaceTables.h"
#include "nodes/operators/FluxelOpNode_RGBtoXYZ.h"

using Tables = FluxelColourSpaceTables;

const FluxelNodeClass& FluxelOpNode_XYZtoRGB::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_XYZtoRGB>(
      "FluxelOpNode_XYZtoRGB", {.displayName = "XYZ to Linear",
                                .category = "Colorspace",
                                .description = "Converts a CIE XYZ color to device-dependent RGB.",
                                .iconName = "nodeicon_fromxyz",
                                .parameterNames = std::vector<std::string>{"Output RGB primaries"}});
  return k;
}

foundation::Ref<FluxelOpNode_XYZtoRGB> FluxelOpNode_XYZtoRGB::create(const std::string& name, FluxelTree*) {
  auto node = build<FluxelOpNode_XYZtoRGB>(name, kFluxelNodeType_Operator, {{"input"}}, {{"color"}});
  // Must stay the first parameter appended: kPrimaries is 0 and the popup is read by index. The
  // descriptor lists the same name at the same position.
  node->appendPopupParameter("Output RGB primaries", Tables::xyzPrimariesItems(), 0);
  return node;
}

void FluxelOpNode_XYZtoRGB::conversionMatrix(float* out) const {
  Tables::xyzToRGB(Tables::xyzPrimaries(popupIndex(kPrimaries)), out);
}

std::string FluxelOpNode_XYZtoRGB::emitColourProgram(const std::string& out, const std::string& in) {
  float m[16];
  conversionMatrix(m);
  // outOrTemp compares the two variable names, because a row written straight over the input would
  // change the components that later rows still read.
  return FluxelOpNode_RGBtoXYZ::matrixProgram(m, out, outOrTemp(out, in), in);
}
