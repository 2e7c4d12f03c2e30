// FluxelOpNode_RGBtoXYZ: "Linear to XYZ", linear RGB of a primaries set to
// CIE XYZ relative to the 6500 K white (Wide Gamut RGB, whose own white is
// 5000 K, is adapted to it). Matrix rows are literals; the output alpha is 1.0.
#pragma once

#include "nodes/operators/FluxelColourConversionNode.h"

class FluxelOpNode_RGBtoXYZ : public FluxelColourConversionNode {
 public:
  enum { kPrimaries = 0 };
  explicit FluxelOpNode_RGBtoXYZ(FluxelNodeInit init) : FluxelColourConversionNode(std::move(init), {}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_RGBtoXYZ> create(const std::string& name, FluxelTree* tree);

  // The node's matrix, column order.
  void conversionMatrix(float* out16) const;
  // The three DP3 rows into t, alpha 1.0, and a copy into out when t is a temporary.
  static std::string matrixProgram(const float* m, const std::string& out, const std::string& t,
                                   const std::string& in);

 protected:
  std::string emitColourProgram(const std::string& out, const std::string& in) override;
};
