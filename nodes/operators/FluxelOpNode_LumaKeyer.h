// FluxelOpNode_LumaKeyer: "Luma Key", keys by the pixel's Rec. 709 or
// Rec. 601 luma, clamped to 0..1 and remapped by the input levels.
#pragma once

#include "nodes/operators/FluxelKeyerNode.h"

class FluxelOpNode_LumaKeyer : public FluxelKeyerNode {
 public:
  enum { kConversion = 1, kInputBlack = 2, kInputWhite = 3 };
  using FluxelKeyerNode::FluxelKeyerNode;
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_LumaKeyer> create(const std::string& name, FluxelTree* tree);

 protected:
  std::string keyText(const std::string& out, const std::string& in) override;
};
