// FluxelOpNode_HSVtoRGB: "HSV to RGB", hue in sextants, saturation
// and value to RGB; alpha kept from the input. A hue below 1 (negative
// included) takes sextant 0, 5 or more sextant 5, while the fraction is always
// frac(h); a saturation below 0.00001 gives grey V.
#pragma once

#include "nodes/operators/FluxelColourConversionNode.h"

class FluxelOpNode_HSVtoRGB : public FluxelColourConversionNode {
 public:
  explicit FluxelOpNode_HSVtoRGB(FluxelNodeInit init) : FluxelColourConversionNode(std::move(init), {}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_HSVtoRGB> create(const std::string& name, FluxelTree* tree);

 protected:
  std::string emitColourProgram(const std::string& out, const std::string& in) override;
};
