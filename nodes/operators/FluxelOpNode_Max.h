// FluxelOpNode_Max: "Lighten/Max", the greater of two inputs per channel,
// mixed by the effect opacity with input 1 and optionally clipped. Folds.
#pragma once

#include "nodes/operators/FluxelTestedOperatorNode.h"

class FluxelOpNode_Max : public FluxelTestedOperatorNode {
 public:
  enum { kClip = 0, kOpacity = 1 };
  explicit FluxelOpNode_Max(FluxelNodeInit init) : FluxelTestedOperatorNode(std::move(init), {kClip, kOpacity}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_Max> create(const std::string& name, FluxelTree* tree);

 protected:
  NoopDecision decideNoop() override;
  void applyTyping() override { allInputsType(); }
  double foldFunction() const override;
  // A lone input 2 is copied whatever the opacity: the mix is with it.
  double foldMixValue() const override { return inputValue(connected(0) ? 0 : 1); }
  std::optional<std::string> emitProgram() override;
};
