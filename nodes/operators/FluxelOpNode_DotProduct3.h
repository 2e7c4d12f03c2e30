// FluxelOpNode_DotProduct3: "Dot Product 3D", the dot product of two
// colours' red, green and blue components, as a scalar. A lone input is
// passed through. Never fails to produce text; does not fold.
#pragma once

#include "nodes/operators/FluxelTestedOperatorNode.h"

class FluxelOpNode_DotProduct3 : public FluxelTestedOperatorNode {
 public:
  explicit FluxelOpNode_DotProduct3(FluxelNodeInit init) : FluxelTestedOperatorNode(std::move(init), {}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_DotProduct3> create(const std::string& name, FluxelTree* tree);

 protected:
  NoopDecision decideNoop() override { return twoInputRule(); }
  bool hasRequiredInputs() const override { return true; }  // without inputs it is a no-op
  std::optional<std::string> emitProgram() override;
};
