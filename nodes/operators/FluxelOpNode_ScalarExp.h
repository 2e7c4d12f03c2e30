// FluxelOpNode_ScalarExp: "Raise to power", x ^ Power per channel, the power
// constant (its own value, or a Number node's) or per pixel by a scalar or a
// colour; optionally clipped. Folds.
#pragma once

#include "nodes/operators/FluxelTestedOperatorNode.h"

class FluxelOpNode_ScalarExp : public FluxelTestedOperatorNode {
 public:
  enum { kClip = 0, kPower = 1 };
  explicit FluxelOpNode_ScalarExp(FluxelNodeInit init) : FluxelTestedOperatorNode(std::move(init), {.clip = kClip}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_ScalarExp> create(const std::string& name, FluxelTree* tree);

 protected:
  NoopDecision decideNoop() override;
  void applyTyping() override { allInputsType({kPower}); }
  double foldFunction() const override;
  std::optional<std::string> emitProgram() override;

 private:
  // Unconnected, or driven by a constant-number node (node type 6).
  bool powerIsConstant() const;
  double constantPower() const;
};
