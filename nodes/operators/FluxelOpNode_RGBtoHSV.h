// FluxelOpNode_RGBtoHSV: "RGB to HSV", hue in sextants (0 <= h < 6),
// saturation and value; alpha 1.0. Blue wins every tie of the hue candidates,
// red wins a tie with green. Computes in a temporary when its output is its
// input's variable and copies it there last.
#pragma once

#include "nodes/operators/FluxelColourConversionNode.h"

class FluxelOpNode_RGBtoHSV : public FluxelColourConversionNode {
 public:
  explicit FluxelOpNode_RGBtoHSV(FluxelNodeInit init) : FluxelColourConversionNode(std::move(init), {}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_RGBtoHSV> create(const std::string& name, FluxelTree* tree);

 protected:
  std::string emitColourProgram(const std::string& out, const std::string& in) override;
};
