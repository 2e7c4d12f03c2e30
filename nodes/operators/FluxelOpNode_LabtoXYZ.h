// FluxelOpNode_LabtoXYZ: "L*a*b* to XYZ", CIELAB of the chosen white
// to CIE XYZ relative to the 6500 K white (the inverse of XYZ to L*a*b*).
// Only the colour channels of the output are written, so the input alpha is
// kept whether or not the node computes in its input's variable.
#pragma once

#include "nodes/operators/FluxelColourConversionNode.h"

class FluxelOpNode_LabtoXYZ : public FluxelColourConversionNode {
 public:
  enum { kWhite = 0 };
  explicit FluxelOpNode_LabtoXYZ(FluxelNodeInit init) : FluxelColourConversionNode(std::move(init), {}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_LabtoXYZ> create(const std::string& name, FluxelTree* tree);

 protected:
  std::string emitColourProgram(const std::string& out, const std::string& in) override;
};
