// FluxelOpNode_XYZtoYxy: "XYZ to xyY", CIE XYZ to chromaticity and
// luminance: r = x, g = y, b = Y, alpha kept from the input. Computes in a
// temporary when its output is its input's variable, so that the input alpha
// is still intact when it is copied.
#pragma once

#include "nodes/operators/FluxelColourConversionNode.h"

class FluxelOpNode_XYZtoYxy : public FluxelColourConversionNode {
 public:
  explicit FluxelOpNode_XYZtoYxy(FluxelNodeInit init) : FluxelColourConversionNode(std::move(init), {}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_XYZtoYxy> create(const std::string& name, FluxelTree* tree);

 protected:
  std::string emitColourProgram(const std::string& out, const std::string& in) override;
};
