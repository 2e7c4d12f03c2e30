// FluxelOpNode_Log: "Log", the logarithm of its input to "Base" (constant
// or per pixel), log2(x) ÷ log2(base), mixed by the effect opacity and
// optionally clipped. A colour input is written in red, green and blue only.
// Folds.
#pragma once

#include "nodes/operators/FluxelTestedOperatorNode.h"

class FluxelOpNode_Log : public FluxelTestedOperatorNode {
 public:
  enum { kClip = 0, kBase = 1, kOpacity = 2 };
  explicit FluxelOpNode_Log(FluxelNodeInit init) : FluxelTestedOperatorNode(std::move(init), {kClip, kOpacity}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_Log> create(const std::string& name, FluxelTree* tree);

 protected:
  NoopDecision decideNoop() override { return singleInputRule(); }
  void applyTyping() override { allInputsType({kBase}); }
  double foldFunction() const override;
  std::optional<std::string> emitProgram() override;
};
