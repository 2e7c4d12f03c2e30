// FluxelOpNode_Premultiply: "Premultiply", multiplies the colour by its alpha
// (the alpha clipped to 0..1 first while "Clip alpha to 0-1" is YES). A
// scalar input is copied. A no-op exactly while its input is unconnected.
#pragma once

#include "nodes/operators/FluxelOperatorNode.h"

class FluxelOpNode_Premultiply : public FluxelOperatorNode {
 public:
  enum { kClip = 0, kClipAlpha = 1 };
  explicit FluxelOpNode_Premultiply(FluxelNodeInit init) : FluxelOperatorNode(std::move(init), {.clip = kClip}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_Premultiply> create(const std::string& name, FluxelTree* tree);

  // Node type by "Clip to 0-1"; no-op while the input is unconnected.
  void nodeConnectionsWereModified() override;
  // Documents written before "Clip alpha to 0-1" gain it (YES).
  void initWithCoder(foundation::KeyedUnarchiver& coder) override;

 protected:
  std::optional<std::string> emitProgram() override;
};
