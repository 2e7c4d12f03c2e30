// FluxelOpNode_Add: "Add", the sum of up to three inputs per channel, mixed
// by the effect opacity with the first connected input and optionally
// clipped. A lone connected input is passed through. Folds when the connected
// inputs are constant.
#pragma once

#include "nodes/operators/FluxelTestedOperatorNode.h"

class FluxelOpNode_Add : public FluxelTestedOperatorNode {
 public:
  enum { kClip = 0, kOpacity = 1 };
  explicit FluxelOpNode_Add(FluxelNodeInit init) : FluxelTestedOperatorNode(std::move(init), {kClip, kOpacity}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_Add> create(const std::string& name, FluxelTree* tree);

 protected:
  NoopDecision decideNoop() override;
  void applyTyping() override { allInputsType(); }
  double foldFunction() const override { return inputValue(0) + inputValue(1) + inputValue(2); }
  double foldMixValue() const override { return inputValue(firstConnected()); }
  std::optional<std::string> emitProgram() override;

 private:
  // Input 0 when connected, else 1 when connected, else 2.
  int firstConnected() const { return connected(0) ? 0 : connected(1) ? 1 : 2; }
};
