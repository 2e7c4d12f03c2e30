// FluxelOpNode_3DKeyer: "3D Key", keys by the distance between the pixel's
// colour and the "target color" in RGB space, clamped to 0..1 and remapped
// by the input levels. With only the target connected it passes the target
// through (its no-op), so the effect still renders.
#pragma once

#include "nodes/operators/FluxelKeyerNode.h"

class FluxelOpNode_3DKeyer : public FluxelKeyerNode {
 public:
  enum { kInputBlack = 1, kInputWhite = 2 };
  enum { kInput = 0, kTarget = 1 };
  using FluxelKeyerNode::FluxelKeyerNode;
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_3DKeyer> create(const std::string& name, FluxelTree* tree);

 protected:
  // A lone target colour is a no-op passing it, not a failure.
  bool hasRequiredInputs() const override { return connected(kInput) || connected(kTarget); }
  NoopDecision decideNoop() override;
  std::string keyText(const std::string& out, const std::string& in) override;
};
