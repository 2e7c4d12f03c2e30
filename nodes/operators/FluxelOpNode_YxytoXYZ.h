// FluxelOpNode_YxytoXYZ: "xyY to XYZ", chromaticity and luminance
// (r = x, g = y, b = Y) to CIE XYZ, alpha kept from the input. Computes in a
// temporary when its output is its input's variable.
#pragma once

#include "nodes/operators/FluxelColourConversionNode.h"

class FluxelOpNode_YxytoXYZ : public FluxelColourConversionNode {
 public:
  explicit FluxelOpNode_YxytoXYZ(FluxelNodeInit init) : FluxelColourConversionNode(std::move(init), {}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_YxytoXYZ> create(const std::string& name, FluxelTree* tree);

 protected:
  std::string emitColourProgram(const std::string& out, const std::string& in) override;
};
