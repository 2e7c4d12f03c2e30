// FluxelOpNode_YUVtoRGB: "YUV to RGB", full-range YCbCr (chroma
// offset by 0.5) back to RGB with the Rec. 709 or Rec. 601 weights; alpha
// kept, optionally clipped.
#pragma once

#include "nodes/operators/FluxelColourConversionNode.h"

class FluxelOpNode_YUVtoRGB : public FluxelColourConversionNode {
 public:
  enum { kClip = 0, kFunction = 1 };
  explicit FluxelOpNode_YUVtoRGB(FluxelNodeInit init) : FluxelColourConversionNode(std::move(init), {.clip = kClip}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_YUVtoRGB> create(const std::string& name, FluxelTree* tree);
  static std::vector<std::string> functionItems();

 protected:
  std::string emitColourProgram(const std::string& out, const std::string& in) override;
  // Documents from before the conversion function carry "Clip to 0-1" only.
  std::vector<ParameterUpgrade> parameterUpgrades() const override;
};
