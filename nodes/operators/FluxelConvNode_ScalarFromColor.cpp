/*
 * Resolves four scalar outputs to components of one shared input variable, so splitting a colour
 * costs no program text. The output index picks the suffix and FluxelConvNode_Scalar::channelOf
 * applies it; the port order in create, the suffix table and the connector colours must therefore
 * agree.
 */
#include "nodes/operators/FluxelConvNode_ScalarFromColor.h"

#include "nodes/operators/FluxelConvNode_Scalar.h"

const FluxelNodeClass& FluxelConvNode_ScalarFromColor::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelConvNode_ScalarFromColor>(
      "FluxelConvNode_ScalarFromColor", {.displayName = "Separate RGBA",
                                         .category = "Channels",
                                         .description = "Separates RGBA values from the input color.",
                                         .iconName = "nodeicon_separate"});
  return k;
}

foundation::Ref<FluxelConvNode_ScalarFromColor> FluxelConvNode_ScalarFromColor::create(const std::string& name,
                                                                                       FluxelTree*) {
  const FluxelPortDataType s = kFluxelPortDataType_Scalar;
  return build<FluxelConvNode_ScalarFromColor>(name, kFluxelNodeType_Value, {{"input color"}},
                                               {{"red", s}, {"green", s}, {"blue", s}, {"alpha", s}});
}

std::optional<std::string> FluxelConvNode_ScalarFromColor::createFragProgString() {
  // An unconnected input gives nullopt, which callers can tell apart from the empty text of a
  // connected one.
  if (!connected(0)) return std::nullopt;
  return std::string();
}

std::optional<std::string> FluxelConvNode_ScalarFromColor::fragProgVariableNameForOutputAtIndexVarCanBeReused(
    int64_t index, bool* reuse) {
  static const char* const suffixes[4] = {".r", ".g", ".b", ".a"};
  // All four outputs share the input's variable, so reusing it for one result would overwrite what
  // the others read.
  if (reuse) *reuse = false;
  // The range test also guards the table lookup: index 2 gives ".b", while 4 gives an empty name.
  if (!connected(0) || index < 0 || index > 3) return std::string();
  return FluxelConvNode_Scalar::channelOf(inVar(0), suffixes[index]);
}

FluxelRGBA FluxelConvNode_ScalarFromColor::customConnectorColorForOutputAtIndex(int64_t index) const {
  switch (index) {
    case 0: return {1, 0, 0, 1};
    case 1: return {0, 1, 0, 1};
    case 2: return {0, 0, 1, 1};
    default: return FluxelOperatorNode::customConnectorColorForOutputAtIndex(index);  // no colour of its own
  }
}
