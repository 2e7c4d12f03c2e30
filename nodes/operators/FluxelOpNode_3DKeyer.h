// FluxelOpNode_3DKeyer: "3D Key", keys by the distance between the pixel's
// colour and the "target color" in RGB space, clamped to 0..1 and remapped
// by the input levels. Without "input" it has no text (nil), so the effect's
// program is the grey one, also when only the target is connected (the no-op
// test then names the target as its pass-through).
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
  // A key needs the image: a lone target colour gives no text.
  bool hasRequiredInputs() const override { return connected(kInput); }
  NoopDecision decideNoop() override;
  std::string keyText(const std::string& out, const std::string& in) override;
};
