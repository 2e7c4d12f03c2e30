// FluxelOpNode_Saturation: "Saturation", mixes each pixel with its luma
// (Rec. 709 or Rec. 601 weights): channel k becomes the dot product of the
// colour with (1 − s)·(wR, wG, wB) plus s on channel k. A constant saturation
// is folded into three DP3 rows. Never folds to a constant.
#pragma once

#include "nodes/operators/FluxelTestedOperatorNode.h"

class FluxelOpNode_Saturation : public FluxelTestedOperatorNode {
 public:
  enum { kClip = 0, kConversion = 1, kSaturation = 2 };
  explicit FluxelOpNode_Saturation(FluxelNodeInit init) : FluxelTestedOperatorNode(std::move(init), {kClip, -1}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_Saturation> create(const std::string& name, FluxelTree* tree);

  // The luma weights of the selected conversion (Rec. 709 for item 0).
  struct Weights {
    double r, g, b;
  };
  Weights weights() const;

 protected:
  NoopDecision decideNoop() override;
  std::optional<std::string> emitProgram() override;

 private:
  std::string perPixelText();
  std::string constantText();
};
