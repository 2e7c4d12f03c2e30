// FluxelOpNode_ConvertRGBSpace: "Convert RGB Space", linear RGB of one
// primaries set and white to another: RGB to XYZ of the source set, Bradford
// adaptation from the chosen source white to the set's own, then from the
// output set's own white to the chosen output white, XYZ to RGB of the output
// set. The 3x3 matrix is built at every generation and written as literal
// rows; the output alpha is 1.0.
#pragma once

#include "nodes/operators/FluxelColourConversionNode.h"

class FluxelOpNode_ConvertRGBSpace : public FluxelColourConversionNode {
 public:
  enum { kSourceSpace = 0, kSourceWhite = 1, kOutputSpace = 2, kOutputWhite = 3 };
  explicit FluxelOpNode_ConvertRGBSpace(FluxelNodeInit init) : FluxelColourConversionNode(std::move(init), {}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_ConvertRGBSpace> create(const std::string& name, FluxelTree* tree);

  static std::vector<std::string> colorspaceItems();
  // The set's RGB-to-XYZ matrix (inverse: its XYZ-to-RGB matrix) with the
  // adaptation between the two white items, in column order, into out16.
  static void transformMatrixForColorPrimaries(int32_t primaries, int32_t inWhite, int32_t outWhite, bool inverse,
                                               float* out16);
  // The node's whole matrix F = B · A, column order.
  void conversionMatrix(float* out16) const;

  void initWithCoder(foundation::KeyedUnarchiver& coder) override;

 protected:
  std::string emitColourProgram(const std::string& out, const std::string& in) override;
};
