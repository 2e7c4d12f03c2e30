// FluxelOpNode_Subtract: "Subtract", input 1 minus input 2 per channel.
// With one input connected it copies that input (clamped while clipping);
// folds when its connected inputs are constant, a lone input to itself.
#pragma once

#include "nodes/operators/FluxelTestedOperatorNode.h"

class FluxelOpNode_Subtract : public FluxelTestedOperatorNode {
 public:
  enum { kClip = 0 };
  explicit FluxelOpNode_Subtract(FluxelNodeInit init) : FluxelTestedOperatorNode(std::move(init), {.clip = kClip}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_Subtract> create(const std::string& name, FluxelTree* tree);

 protected:
  NoopDecision decideNoop() override { return twoInputRule(); }
  void applyTyping() override { allInputsType(); }
  double foldFunction() const override;
  std::optional<std::string> emitProgram() override { return twoInputProgram("SUB"); }
};
