// FluxelOpNode_Screen: "Screen", 1 − (1 − a)(1 − b) on all four channels,
// always clipped to 0..1 (node type 7). A lone input is passed through.
// Folds when both inputs are constant.
#pragma once

#include "nodes/operators/FluxelTestedOperatorNode.h"

class FluxelOpNode_Screen : public FluxelTestedOperatorNode {
 public:
  explicit FluxelOpNode_Screen(FluxelNodeInit init) : FluxelTestedOperatorNode(std::move(init), {}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_Screen> create(const std::string& name, FluxelTree* tree);

  // The screen of the two constants, clipped to 0..1.
  float floatValue() const override;

 protected:
  NoopDecision decideNoop() override { return twoInputRule(); }
  void applyTyping() override { allInputsType(); }
  std::optional<std::string> emitProgram() override;
};
