/*
 * Rebuilds X and Z from chromaticity by scaling with Y / y, the reverse of the XYZ to xyY node.
 * There are no parameters, so the text varies only with the variable names and with the extra copy
 * from a temporary.
 */
#include "nodes/operators/FluxelOpNode_YxytoXYZ.h"

#include "nodes/operators/FluxelProgramTemplate.h"

using Template = FluxelProgramTemplate;

const FluxelNodeClass& FluxelOpNode_YxytoXYZ::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_YxytoXYZ>(
      "FluxelOpNode_YxytoXYZ",
      {.displayName = "xyY to XYZ",
       .category = "Colorspace",
       .description = "Converts a xyY (luminance + x/y chromaticity coordinates) to CIE XYZ.",
       .iconName = "nodeicon_fromxyY"});
  return k;
}

foundation::Ref<FluxelOpNode_YxytoXYZ> FluxelOpNode_YxytoXYZ::create(const std::string& name, FluxelTree*) {
  return build<FluxelOpNode_YxytoXYZ>(name, kFluxelNodeType_Operator, {{"input"}}, {{"color"}});
}

std::string FluxelOpNode_YxytoXYZ::emitColourProgram(const std::string& out, const std::string& in) {
  const std::string o = outOrTemp(out, in);
  // X is x * Y / y and Z is (1 - x - y) * Y / y, with 1 / y kept in w until alpha replaces it. For
  // (0.25, 0.5, 1.0), w is 2.0, so X = 0.5, Y = 1.0 and Z = 0.5. The names x and r, or z and b,
  // address the same component, so writing in place would destroy x and Y while later instructions
  // still need them.
  std::string text = Template::fill(
      "RCP %@.w, %@.g; \nMUL %@.x, %@.r, %@.b; \nMUL %@.x, %@.x, %@.w; \nSUB %@.z, 1.0, %@.r; \n"
      "SUB %@.z, %@.z, %@.g; \nMUL %@.z, %@.z, %@.b; \nMUL %@.z, %@.z, %@.w; \nMOV %@.y, %@.b; \nMOV %@.a, %@.a; \n",
      {o, in, o, in, in, o, o, o, o, in, o, o, in, o, o, in, o, o, o, o, in, o, in});
  if (o != out) text += Template::fill("MOV %@, %@; \n", {out, o});
  return text;
}
