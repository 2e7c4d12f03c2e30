/*
 * Divides X and Y by the sum X + Y + Z in six instructions and passes Y through as luminance. The
 * node has no parameters, so its text depends only on the variable names.
 */
#include "nodes/operators/FluxelOpNode_XYZtoYxy.h"

#include "nodes/operators/FluxelProgramTemplate.h"

using Template = FluxelProgramTemplate;

const FluxelNodeClass& FluxelOpNode_XYZtoYxy::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_XYZtoYxy>(
      "FluxelOpNode_XYZtoYxy",
      {.displayName = "XYZ to xyY",
       .category = "Colorspace",
       .description = "Converts a CIE XYZ color to xyY (luminance + x/y chromaticity coordinates).",
       .iconName = "nodeicon_toxyY"});
  return k;
}

foundation::Ref<FluxelOpNode_XYZtoYxy> FluxelOpNode_XYZtoYxy::create(const std::string& name, FluxelTree*) {
  return build<FluxelOpNode_XYZtoYxy>(name, kFluxelNodeType_Operator, {{"input"}}, {{"color"}});
}

std::string FluxelOpNode_XYZtoYxy::emitColourProgram(const std::string& out, const std::string& in) {
  const std::string o = outOrTemp(out, in);
  // The w component holds the sum, then its reciprocal, so alpha has to be written last. For XYZ
  // (0.5, 1.0, 0.5) the sum is 2.0 and w becomes 0.5, giving r = 0.25, g = 0.5 and b = 1.0.
  std::string text = Template::fill(
      "DP3 %@.w, %@, {1.0, 1.0, 1.0, 0.0}; \nRCP %@.w, %@.w; \nMOV %@.b, %@.y; \nMUL %@.r, %@.x, %@.w; \n"
      "MUL %@.g, %@.y, %@.w; \nMOV %@.a, %@.a; \n",
      {o, in, o, o, o, in, o, in, o, o, in, o, o, in});
  if (o != out) text += Template::fill("MOV %@, %@; \n", {out, o});
  return text;
}
