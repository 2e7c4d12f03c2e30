/*
 * Gives the first channel of its input by naming rather than computing: createFragProgString
 * contributes empty text, and the output variable is the input's variable passed through
 * channelOf. With the input unconnected, the first answers nullopt and the second an empty name.
 */
#include "nodes/operators/FluxelConvNode_Scalar.h"

const FluxelNodeClass& FluxelConvNode_Scalar::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelConvNode_Scalar>(
      "FluxelConvNode_Scalar", {.displayName = "Scalar",
                                .category = "Channels",
                                .description = "Uses the first channel of the input as a scalar output.",
                                .iconName = "nodeicon_scalar"});
  return k;
}

foundation::Ref<FluxelConvNode_Scalar> FluxelConvNode_Scalar::create(const std::string& name, FluxelTree*) {
  return build<FluxelConvNode_Scalar>(name, kFluxelNodeType_Value, {{"input color"}},
                                      {{"scalar", kFluxelPortDataType_Scalar}});
}

std::string FluxelConvNode_Scalar::channelOf(const std::string& input, const char* suffix) {
  // "R0" with ".g" becomes "R0.g", while "R0.a" stays "R0.a" whatever the suffix.
  return input.find('.') != std::string::npos ? input : input + suffix;
}

std::optional<std::string> FluxelConvNode_Scalar::createFragProgString() {
  if (!connected(0)) return std::nullopt;
  return std::string();
}

std::optional<std::string> FluxelConvNode_Scalar::fragProgVariableNameForOutputAtIndexVarCanBeReused(int64_t,
                                                                                                   bool* reuse) {
  // The name refers to the input's own variable, so a consumer must not write its result there.
  if (reuse) *reuse = false;
  if (!connected(0)) return std::string();
  return channelOf(inVar(0), ".r");
}
