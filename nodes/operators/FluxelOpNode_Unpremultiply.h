// FluxelOpNode_Unpremultiply: "Unpremultiply", divides the colour by
// max(alpha, 0.0000001); alpha passes unchanged and unclipped. A scalar
// input is copied. A no-op exactly while its input is unconnected.
#pragma once

#include "nodes/operators/FluxelOperatorNode.h"

class FluxelOpNode_Unpremultiply : public FluxelOperatorNode {
 public:
  enum { kClip = 0 };
  explicit FluxelOpNode_Unpremultiply(FluxelNodeInit init) : FluxelOperatorNode(std::move(init), {.clip = kClip}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_Unpremultiply> create(const std::string& name, FluxelTree* tree);

  // Node type by "Clip to 0-1"; no-op while the input is unconnected.
  void nodeConnectionsWereModified() override;

 protected:
  std::optional<std::string> emitProgram() override;
};
