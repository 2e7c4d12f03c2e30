// FluxelOpNode_ColorFromScalar: "Combine RGBA", a colour from four channel
// inputs: a colour input gives its own matching channel, a scalar is used as
// it is; unconnected red, green and blue read 0, an unconnected alpha 1.
// Optionally clipped. With nothing connected it writes 0 to the whole output.
#pragma once

#include "nodes/operators/FluxelOperatorNode.h"

class FluxelOpNode_ColorFromScalar : public FluxelOperatorNode {
 public:
  enum { kClip = 0 };
  explicit FluxelOpNode_ColorFromScalar(FluxelNodeInit init) : FluxelOperatorNode(std::move(init), {.clip = kClip}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_ColorFromScalar> create(const std::string& name, FluxelTree* tree);

  void nodeConnectionsWereModified() override;
  std::optional<std::string> createFragProgString() override;
  FluxelRGBA customConnectorColorForInputAtIndex(int64_t index) const override;
};
