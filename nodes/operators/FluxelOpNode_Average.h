// FluxelOpNode_Average: "Blend", fades from input 1 (Bias 0) to input 2
// (Bias 1), mixed by the effect opacity with input 1 and optionally clipped.
// A lone input is passed through, or copied while clipping. Folds.
#pragma once

#include "nodes/operators/FluxelTestedOperatorNode.h"

class FluxelOpNode_Average : public FluxelTestedOperatorNode {
 public:
  enum { kClip = 0, kBias = 1, kOpacity = 2 };
  explicit FluxelOpNode_Average(FluxelNodeInit init) : FluxelTestedOperatorNode(std::move(init), {kClip, kOpacity}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_Average> create(const std::string& name, FluxelTree* tree);

 protected:
  NoopDecision decideNoop() override;
  void applyTyping() override { allInputsType(); }
  double foldFunction() const override;
  // A lone input 2 is copied whatever the opacity: the mix is with it.
  double foldMixValue() const override { return inputValue(connected(0) ? 0 : 1); }
  std::optional<std::string> emitProgram() override;
};
