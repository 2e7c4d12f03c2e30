// FluxelOpNode_Crop: "Crop", makes everything outside a rectangle of its
// input transparent black. "Left", "Right", "Top" and "Bottom" give the
// fraction removed from each side in normalised coordinates (tc.y is 0 at the
// first row, so "Top" removes the first rows). A pixel centre exactly on an
// edge stays. A pixel-wise node: it adds program text and renders no pass of
// its own; it reads the texture coordinates, so it never folds.
#pragma once

#include "nodes/operators/FluxelTestedOperatorNode.h"

class FluxelOpNode_Crop : public FluxelTestedOperatorNode {
 public:
  enum { kLeft = 0, kRight = 1, kTop = 2, kBottom = 3 };
  explicit FluxelOpNode_Crop(FluxelNodeInit init) : FluxelTestedOperatorNode(std::move(init), {}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_Crop> create(const std::string& name, FluxelTree* tree);

 protected:
  NoopDecision decideNoop() override;
  void applyTyping() override { followInputType(); }
  std::optional<std::string> emitProgram() override;
};
