// FluxelOpNode_Clip: "Clip", clamps its input into [Clip below, Clip above]
// per channel (either bound may be driven by a colour), mixed by the effect
// opacity. Always a clipping operator (node type 7). Folds.
#pragma once

#include "nodes/operators/FluxelTestedOperatorNode.h"

class FluxelOpNode_Clip : public FluxelTestedOperatorNode {
 public:
  enum { kLow = 0, kHigh = 1, kOpacity = 2 };
  explicit FluxelOpNode_Clip(FluxelNodeInit init) : FluxelTestedOperatorNode(std::move(init), {.opacity = kOpacity}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_Clip> create(const std::string& name, FluxelTree* tree);

 protected:
  NoopDecision decideNoop() override;
  void applyTyping() override;
  double foldFunction() const override;
  std::optional<std::string> emitProgram() override;
};
