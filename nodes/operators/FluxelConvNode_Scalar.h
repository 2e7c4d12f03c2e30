// FluxelConvNode_Scalar: "Scalar", the first channel of a colour as a scalar.
// It emits no instructions: its output is the input's variable with ".r"
// behind it (a name that already carries a component is used as it is).
#pragma once

#include "nodes/operators/FluxelOperatorNode.h"

class FluxelConvNode_Scalar : public FluxelOperatorNode {
 public:
  explicit FluxelConvNode_Scalar(FluxelNodeInit init) : FluxelOperatorNode(std::move(init), {}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelConvNode_Scalar> create(const std::string& name, FluxelTree* tree);

  // The variable `input` names for channel `suffix` (".r", ...): `input`
  // itself when it already has a component.
  static std::string channelOf(const std::string& input, const char* suffix);

  void nodeConnectionsWereModified() override { setIsNoOp(!connected(0)); }
  bool generatesFragProgInstructions() const override { return false; }
  std::optional<std::string> createFragProgString() override;
  std::optional<std::string> fragProgVariableNameForOutputAtIndexVarCanBeReused(int64_t index, bool* reuse) override;
  FluxelRGBA customConnectorColorForInputAtIndex(int64_t) const override { return {1, 0, 0, 1}; }
  FluxelRGBA customConnectorColorForOutputAtIndex(int64_t) const override { return {0, 1, 1, 1}; }
};
