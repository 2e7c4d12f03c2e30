// FluxelOpNode_Divide: "Divide", its input divided by "Divide by" (a
// constant, or per pixel by a scalar or a colour), mixed by the effect
// opacity and optionally clipped. A constant divisor and opacity fold into
// one multiplication factor. Folds when everything connected is constant.
#pragma once

#include "nodes/operators/FluxelTestedOperatorNode.h"

class FluxelOpNode_Divide : public FluxelTestedOperatorNode {
 public:
  enum { kClip = 0, kDivisor = 1, kOpacity = 2 };
  explicit FluxelOpNode_Divide(FluxelNodeInit init) : FluxelTestedOperatorNode(std::move(init), {kClip, kOpacity}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_Divide> create(const std::string& name, FluxelTree* tree);

 protected:
  NoopDecision decideNoop() override;
  void applyTyping() override { allInputsType({kDivisor}); }
  double foldFunction() const override { return inputValue(0) / paramValue(kDivisor, 1.0); }
  std::optional<std::string> emitProgram() override;

 private:
  // 1 ÷ divisor in single precision.
  float reciprocal() const { return 1.0f / float(paramValue(kDivisor, 1.0)); }
  std::string perPixelProgram();
};
