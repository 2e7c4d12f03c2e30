// FluxelOpNode_RGBtoYUV: "RGB to YUV", RGB to full-range YCbCr
// (r = Y, g = Cb + 0.5, b = Cr + 0.5) with the Rec. 709 or Rec. 601 weights;
// alpha kept, optionally clipped.
#pragma once

#include "nodes/operators/FluxelColourConversionNode.h"

class FluxelOpNode_RGBtoYUV : public FluxelColourConversionNode {
 public:
  enum { kClip = 0, kFunction = 1 };
  explicit FluxelOpNode_RGBtoYUV(FluxelNodeInit init) : FluxelColourConversionNode(std::move(init), {.clip = kClip}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_RGBtoYUV> create(const std::string& name, FluxelTree* tree);
  static std::vector<std::string> functionItems();

 protected:
  std::string emitColourProgram(const std::string& out, const std::string& in) override;
  // Documents from before the conversion function carry "Clip to 0-1" only.
  std::vector<ParameterUpgrade> parameterUpgrades() const override;
};
