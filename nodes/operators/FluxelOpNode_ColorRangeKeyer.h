// FluxelOpNode_ColorRangeKeyer: "Color Range Key", maps each of red, green
// and blue into 0..1 by a range of its own and keys by their sum, clamped to
// 0..1. All bounds start at 0, so a new node keys 0 everywhere.
#pragma once

#include "nodes/operators/FluxelKeyerNode.h"

class FluxelOpNode_ColorRangeKeyer : public FluxelKeyerNode {
 public:
  enum { kRedBlack = 1, kRedWhite = 2, kGreenBlack = 3, kGreenWhite = 4, kBlueBlack = 5, kBlueWhite = 6 };
  using FluxelKeyerNode::FluxelKeyerNode;
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_ColorRangeKeyer> create(const std::string& name, FluxelTree* tree);

 protected:
  std::string keyText(const std::string& out, const std::string& in) override;

 private:
  // Scale into t and offset into t2 for one channel (per-pixel form).
  static std::string channelText(const Levels& l, char channel, const std::string& t, const std::string& t2);
};
