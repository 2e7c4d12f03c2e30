/*
 * Scales a colour vector to length 1 and offers its original length on a second output. The second
 * output's variable doubles as scratch space for the reciprocal length, so it is written even when
 * nothing is connected to it.
 */
#include "nodes/operators/FluxelOpNode_NormalizeVector.h"

#include "platform/foundation/Format.h"

using foundation::format;

const FluxelNodeClass& FluxelOpNode_NormalizeVector::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_NormalizeVector>(
      "FluxelOpNode_NormalizeVector",
      {.displayName = "Normalize 3D",
       .category = "Math",
       .description = "Outputs the normalized vector and length of the input color vector.",
       .iconName = "nodeicon_normalize3d"});
  return k;
}

foundation::Ref<FluxelOpNode_NormalizeVector> FluxelOpNode_NormalizeVector::create(const std::string& name,
                                                                                   FluxelTree*) {
  return build<FluxelOpNode_NormalizeVector>(
      name, kFluxelNodeType_Operator, {{"input"}},
      {{"normalized vector"}, {"length of input vector", kFluxelPortDataType_Scalar}});
}

std::optional<std::string> FluxelOpNode_NormalizeVector::fragProgVariableNameForOutputAtIndexVarCanBeReused(
    int64_t index, bool* reuse) {
  // Output 0 follows the base rule and may share a variable. Any other valid index gets one
  // generated by the owner, and without an owner or in-range index there is no name.
  if (index == 0) return FluxelOperatorNode::fragProgVariableNameForOutputAtIndexVarCanBeReused(0, reuse);
  if (!owner() || index < 0 || index >= outputCount()) return std::nullopt;
  return owner()->generateFragProgVariableForOutput(outputs()[size_t(index)].get());
}

std::optional<std::string> FluxelOpNode_NormalizeVector::emitProgram() {
  const std::string v = fragProgVariableNameForOutputAtIndex(0).value_or("");
  const std::string l = fragProgVariableNameForOutputAtIndex(1).value_or("");
  const std::string in = inVar(0);
  const char *V = v.c_str(), *L = l.c_str(), *I = in.c_str();
  std::string text = format("DP3 %s, %s, %s;\nRSQ %s, %s;\nMUL %s.xyz, %s, %s;\n", L, I, I, L, L, V, I, L);
  // MUL leaves alpha alone, so a separate output variable needs it copied.
  if (in != v) text += format("MOV %s.a, %s.a;\n", V, I);
  // Turns the reciprocal back into the length, 0.2 into 5; it has to follow MUL, which needs the
  // reciprocal.
  if (!outputs()[1]->connectedInputs().empty()) text += format("RCP %s, %s;\n", L, L);
  return text;
}
