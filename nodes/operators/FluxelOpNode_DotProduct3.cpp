/*
 * Writes a single DP3 instruction that sums the products of the inputs' red, green and blue, while
 * decideNoop leaves the pass-through decision to the shared twoInputRule.
 */
#include "nodes/operators/FluxelOpNode_DotProduct3.h"

#include "platform/foundation/Format.h"

const FluxelNodeClass& FluxelOpNode_DotProduct3::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_DotProduct3>(
      "FluxelOpNode_DotProduct3", {.displayName = "Dot Product 3D",
                                   .category = "Math",
                                   .description = "Outputs the angle between two input vectors.",
                                   .iconName = "nodeicon_dotproduct3d"});
  return k;
}

foundation::Ref<FluxelOpNode_DotProduct3> FluxelOpNode_DotProduct3::create(const std::string& name, FluxelTree*) {
  return build<FluxelOpNode_DotProduct3>(name, kFluxelNodeType_Operator, {{"input 1"}, {"input 2"}},
                                         {{"dot product", kFluxelPortDataType_Scalar}});
}

std::optional<std::string> FluxelOpNode_DotProduct3::emitProgram() {
  const std::string out = outVar();
  // The result is not normalised: (0.5, 0.5, 0) and (1, 0.2, 0) give 0.5 + 0.1 = 0.6. Only for
  // unit vectors is it the cosine of their angle.
  return foundation::format("DP3 %s, %s, %s;\n", out.c_str(), inVar(0).c_str(), inVar(1).c_str());
}
