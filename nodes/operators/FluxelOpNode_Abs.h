// FluxelOpNode_Abs: "Absolute Value", |x| per channel, mixed by the effect
// opacity and optionally clipped. Folds when its input is constant.
#pragma once

#include "nodes/operators/FluxelTestedOperatorNode.h"

class FluxelOpNode_Abs : public FluxelTestedOperatorNode {
 public:
  enum { kClip = 0, kOpacity = 1 };
  explicit FluxelOpNode_Abs(FluxelNodeInit init) : FluxelTestedOperatorNode(std::move(init), {kClip, kOpacity}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_Abs> create(const std::string& name, FluxelTree* tree);

 protected:
  NoopDecision decideNoop() override { return singleInputRule(); }
  void applyTyping() override { followInputType(); }
  double foldFunction() const override;
  std::optional<std::string> emitProgram() override { return unaryOpacityForm("ABS", ""); }
};
