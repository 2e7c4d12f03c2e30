// FluxelOpNode_Gamma: "Gamma", raises each channel to the power 1/gamma.
// With either clip switch on, bases are floored at 0.00001 (negatives clip
// towards 0) and "Clip to 0-1 (fastest)" saturates the powers; with both off
// the power is mirrored for negative values: max(x, 0)^(1/g) − max(−x, 0)^(1/g),
// alpha included. The gamma may be driven per pixel, per channel by a colour.
// Folds when its input is constant.
#pragma once

#include "nodes/operators/FluxelTestedOperatorNode.h"

class FluxelOpNode_Gamma : public FluxelTestedOperatorNode {
 public:
  enum { kClipUnit = 0, kClipBelowZero = 1, kGamma = 2 };
  explicit FluxelOpNode_Gamma(FluxelNodeInit init) : FluxelTestedOperatorNode(std::move(init), {kClipUnit, -1}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_Gamma> create(const std::string& name, FluxelTree* tree);

 protected:
  NoopDecision decideNoop() override;
  void applyTyping() override;
  double foldFunction() const override;
  std::optional<std::string> emitProgram() override;

 private:
  bool clipsAny() const { return boolParam(kClipUnit) || boolParam(kClipBelowZero); }
  std::string clippingForm(const std::string& t);
  std::string mirroredForm(const std::string& t);
};
