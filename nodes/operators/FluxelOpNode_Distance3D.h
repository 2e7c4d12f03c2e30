// FluxelOpNode_Distance3D: "Distance 3D", the distance between two colours
// taken as red-green-blue vectors, as a scalar; optionally clipped. A lone
// colour input passes through; a lone scalar (or a lone input while
// clipping) is copied. Does not fold.
#pragma once

#include "nodes/operators/FluxelTestedOperatorNode.h"

class FluxelOpNode_Distance3D : public FluxelTestedOperatorNode {
 public:
  enum { kClip = 0 };
  explicit FluxelOpNode_Distance3D(FluxelNodeInit init) : FluxelTestedOperatorNode(std::move(init), {.clip = kClip}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_Distance3D> create(const std::string& name, FluxelTree* tree);

 protected:
  NoopDecision decideNoop() override;
  std::optional<std::string> emitProgram() override;
};
