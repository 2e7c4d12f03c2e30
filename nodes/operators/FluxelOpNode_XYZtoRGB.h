// FluxelOpNode_XYZtoRGB: "XYZ to Linear", CIE XYZ to the linear RGB of a
// primaries set, without adaptation (Wide Gamut RGB output stays relative to
// its own 5000 K white). Matrix rows are literals; the output alpha is 1.0.
#pragma once

#include "nodes/operators/FluxelColourConversionNode.h"

class FluxelOpNode_XYZtoRGB : public FluxelColourConversionNode {
 public:
  enum { kPrimaries = 0 };
  explicit FluxelOpNode_XYZtoRGB(FluxelNodeInit init) : FluxelColourConversionNode(std::move(init), {}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_XYZtoRGB> create(const std::string& name, FluxelTree* tree);

  void conversionMatrix(float* out16) const;

 protected:
  std::string emitColourProgram(const std::string& out, const std::string& in) override;
};
