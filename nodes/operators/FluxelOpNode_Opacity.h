// FluxelOpNode_Opacity: "Opacity", scales the input's alpha by the "Opacity"
// value (a scalar input becomes a colour with that alpha). At exactly 1 it
// passes its input through.
#pragma once

#include "nodes/operators/FluxelTestedOperatorNode.h"

class FluxelOpNode_Opacity : public FluxelTestedOperatorNode {
 public:
  enum { kClip = 0, kOpacityValue = 1 };
  explicit FluxelOpNode_Opacity(FluxelNodeInit init) : FluxelTestedOperatorNode(std::move(init), {.clip = kClip}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_Opacity> create(const std::string& name, FluxelTree* tree);

 protected:
  NoopDecision decideNoop() override;
  // Without its input the node is a no-op, never a failure.
  bool hasRequiredInputs() const override { return true; }
  std::optional<std::string> emitProgram() override;
};
