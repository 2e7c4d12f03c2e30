// FluxelOpNode_Exposure: "Exposure", scales the colour channels by powers of
// two given in stops (one for all three, one per channel), mixed with the
// input by the effect opacity; alpha passes unchanged. Constant exposures and
// a constant opacity fold into three multipliers of one MUL. Folds to a
// constant when its input is constant and only the overall exposure is set.
#pragma once

#include "nodes/operators/FluxelTestedOperatorNode.h"

class FluxelOpNode_Exposure : public FluxelTestedOperatorNode {
 public:
  enum { kClip = 0, kExposure = 1, kRed = 2, kGreen = 3, kBlue = 4, kOpacity = 5 };
  explicit FluxelOpNode_Exposure(FluxelNodeInit init) : FluxelTestedOperatorNode(std::move(init), {kClip, kOpacity}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_Exposure> create(const std::string& name, FluxelTree* tree);

  bool outputsFloat() const override;

 protected:
  NoopDecision decideNoop() override;
  void applyTyping() override;
  double foldFunction() const override;
  std::optional<std::string> emitProgram() override;

 private:
  bool anyExposurePerPixel() const;
  bool anyChannelPerPixel() const;
  bool channelsAtZero() const;
  bool allAtZero() const { return channelsAtZero() && paramValue(kExposure, 0) == 0.0; }
  std::string constantFactorsText();
  std::string perPixelText(const std::string& target, const std::string& innerSat, const std::string& tail);
};
