// FluxelOpNode_Luminance: "Luminance", the luma of a colour as a scalar
// (Rec. 709 weights for item 0, Rec. 601 for any other), optionally clipped.
#pragma once

#include "nodes/operators/FluxelColourConversionNode.h"

class FluxelOpNode_Luminance : public FluxelColourConversionNode {
 public:
  enum { kClip = 0, kFunction = 1 };
  explicit FluxelOpNode_Luminance(FluxelNodeInit init)
      : FluxelColourConversionNode(std::move(init), {.clip = kClip}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_Luminance> create(const std::string& name, FluxelTree* tree);

 protected:
  std::string emitColourProgram(const std::string& out, const std::string& in) override;
};
