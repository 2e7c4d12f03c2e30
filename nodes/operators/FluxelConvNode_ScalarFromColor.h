// FluxelConvNode_ScalarFromColor: "Separate RGBA", a colour's four channels
// as four scalar outputs. It emits no instructions: output i is the input's
// variable with ".r", ".g", ".b" or ".a" behind it (a name that already
// carries a component is used as it is, for every output).
#pragma once

#include "nodes/operators/FluxelOperatorNode.h"

class FluxelConvNode_ScalarFromColor : public FluxelOperatorNode {
 public:
  explicit FluxelConvNode_ScalarFromColor(FluxelNodeInit init) : FluxelOperatorNode(std::move(init), {}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelConvNode_ScalarFromColor> create(const std::string& name, FluxelTree* tree);

  void nodeConnectionsWereModified() override { setIsNoOp(!connected(0)); }
  bool generatesFragProgInstructions() const override { return false; }
  std::optional<std::string> createFragProgString() override;
  std::optional<std::string> fragProgVariableNameForOutputAtIndexVarCanBeReused(int64_t index, bool* reuse) override;
  FluxelRGBA customConnectorColorForOutputAtIndex(int64_t index) const override;
};
