// FluxelOpNode_Reciprocal: "Reciprocal", 1 ÷ x, channel by channel for a
// colour, optionally clipped. Takes its source's type unchanged. Folds.
#pragma once

#include "nodes/operators/FluxelTestedOperatorNode.h"

class FluxelOpNode_Reciprocal : public FluxelTestedOperatorNode {
 public:
  enum { kClip = 0 };
  explicit FluxelOpNode_Reciprocal(FluxelNodeInit init) : FluxelTestedOperatorNode(std::move(init), {.clip = kClip}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_Reciprocal> create(const std::string& name, FluxelTree* tree);

 protected:
  NoopDecision decideNoop() override { return connected(0) ? notNoop() : noop(); }
  void applyTyping() override;
  double foldFunction() const override { return 1.0 / inputValue(0); }
  // Unconnected, the node is a no-op with empty text.
  bool hasRequiredInputs() const override { return true; }
  std::optional<std::string> emitProgram() override;
};
