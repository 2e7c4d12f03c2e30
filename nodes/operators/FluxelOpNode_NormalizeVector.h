// FluxelOpNode_NormalizeVector: "Normalize 3D", the unit vector of a colour's
// red, green and blue (alpha passed through) and, on its second output, the
// vector's length. The length output always has a variable of its own, and
// the length is only computed while that output is used. No-op while the
// input is unconnected (the base rule); does not fold.
#pragma once

#include "nodes/operators/FluxelOperatorNode.h"

class FluxelOpNode_NormalizeVector : public FluxelOperatorNode {
 public:
  explicit FluxelOpNode_NormalizeVector(FluxelNodeInit init) : FluxelOperatorNode(std::move(init), {}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_NormalizeVector> create(const std::string& name, FluxelTree* tree);

  std::optional<std::string> fragProgVariableNameForOutputAtIndexVarCanBeReused(int64_t index, bool* reuse) override;

 protected:
  std::optional<std::string> emitProgram() override;
};
