// FluxelOpNode_LinToVid: "Linear to Video", raises each colour channel to the
// power 1/gamma (saturating), and optionally sets the output alpha to full
// opacity. A wired gamma is kept away from 0 by 0.0000001 before its
// reciprocal. Folds when its input is constant.
#pragma once

#include "nodes/operators/FluxelVideoTransferNode.h"

class FluxelOpNode_LinToVid : public FluxelVideoTransferNode {
 public:
  enum { kSetAlpha = 0, kGamma = 1 };
  explicit FluxelOpNode_LinToVid(FluxelNodeInit init) : FluxelVideoTransferNode(std::move(init), kGamma) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_LinToVid> create(const std::string& name, FluxelTree* tree);

  // Inserts "Set alpha to full opacity" (YES) in front of "Gamma".
  void createNewParamsCascorV151();

 protected:
  bool setsAlpha() const override { return boolParam(kSetAlpha); }
  std::vector<ParameterUpgrade> parameterUpgrades() const override;
  double foldFunction() const override;
  std::optional<std::string> emitProgram() override;

 private:
  std::string alphaLine();
};
