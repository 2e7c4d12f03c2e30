// FluxelOpNode_XYZtoLab: "XYZ to L*a*b*", CIE XYZ (relative to the
// 6500 K white) to CIELAB of the chosen white: Bradford rows to that white,
// normalising by it, cube root or the linear segment near black, then
// L = 116 fy - 16, a = 500 (fx - fy), b = 200 (fy - fz). Alpha kept.
#pragma once

#include "nodes/operators/FluxelColourConversionNode.h"

class FluxelOpNode_XYZtoLab : public FluxelColourConversionNode {
 public:
  enum { kWhite = 0 };
  explicit FluxelOpNode_XYZtoLab(FluxelNodeInit init) : FluxelColourConversionNode(std::move(init), {}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_XYZtoLab> create(const std::string& name, FluxelTree* tree);

 protected:
  std::string emitColourProgram(const std::string& out, const std::string& in) override;
};
