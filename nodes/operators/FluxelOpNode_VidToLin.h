// FluxelOpNode_VidToLin: "Video to Linear", raises each colour channel,
// floored at 0 in the output variable, to the power gamma (saturating); the
// input variable is never written. Folds when its input is constant.
#pragma once

#include "nodes/operators/FluxelVideoTransferNode.h"

class FluxelOpNode_VidToLin : public FluxelVideoTransferNode {
 public:
  enum { kGamma = 0 };
  explicit FluxelOpNode_VidToLin(FluxelNodeInit init) : FluxelVideoTransferNode(std::move(init), kGamma) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_VidToLin> create(const std::string& name, FluxelTree* tree);

 protected:
  double foldFunction() const override;
  std::optional<std::string> emitProgram() override;
};
