// FluxelOpNode_Invert: "Invert", 1 − x per channel, mixed by the effect
// opacity and optionally clipped. Folds when its input is constant.
#pragma once

#include "nodes/operators/FluxelTestedOperatorNode.h"

class FluxelOpNode_Invert : public FluxelTestedOperatorNode {
 public:
  enum { kClip = 0, kOpacity = 1 };
  explicit FluxelOpNode_Invert(FluxelNodeInit init) : FluxelTestedOperatorNode(std::move(init), {kClip, kOpacity}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_Invert> create(const std::string& name, FluxelTree* tree);

 protected:
  NoopDecision decideNoop() override { return singleInputRule(); }
  void applyTyping() override { followInputType(); }
  double foldFunction() const override { return 1.0 - inputValue(0); }
  std::optional<std::string> emitProgram() override { return unaryOpacityForm("SUB", "1.0, "); }
};
