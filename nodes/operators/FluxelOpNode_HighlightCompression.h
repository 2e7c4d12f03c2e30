// FluxelOpNode_HighlightCompression: "Highlight Knee", rolls bright values off
// along x/(x + 1): out = a · x/(x + 1) + (1 − a) · x with the amount a (times
// the effect opacity). Alpha passes unchanged. Folds when its input is constant.
#pragma once

#include "nodes/operators/FluxelTestedOperatorNode.h"

class FluxelOpNode_HighlightCompression : public FluxelTestedOperatorNode {
 public:
  enum { kClip = 0, kAmount = 1, kOpacity = 2 };
  explicit FluxelOpNode_HighlightCompression(FluxelNodeInit init)
      : FluxelTestedOperatorNode(std::move(init), {kClip, kOpacity}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_HighlightCompression> create(const std::string& name, FluxelTree* tree);

 protected:
  NoopDecision decideNoop() override;
  void applyTyping() override { followInputType(); }
  double foldFunction() const override;
  std::optional<std::string> emitProgram() override;
};
