// FluxelVideoTransferNode: what Linear to Video and Video to Linear share:
// the "Gamma" parameter, whether it is wired (a gamma driven by a Number node
// counts as not wired and gives that node's value), the no-op and typing
// rules, and the alpha copy. Both pass node type 7, always saturate their
// powers and fold when their input is constant.
#pragma once

#include "nodes/operators/FluxelTestedOperatorNode.h"

class FluxelVideoTransferNode : public FluxelTestedOperatorNode {
 public:
  FluxelVideoTransferNode(FluxelNodeInit init, int gammaIndex)
      : FluxelTestedOperatorNode(std::move(init), {}), gammaIndex_(gammaIndex) {}

 protected:
  // Driven by anything but a Number node.
  bool gammaWired() const;
  // The parameter's value, or the Number node's value that drives it.
  double gammaValue() const { return paramValue(gammaIndex_, 2.2); }
  // The gamma's own input is connected, whatever drives it.
  bool gammaConnected() const { return isDriven(gammaIndex_); }
  bool colourInput() const { return sourceIsColour(0); }
  // "MOV out.a, in.a; \n", or "" when the output computes in the input's variable.
  std::string alphaCopy();
  // Whether the class's alpha switch keeps the identity from being a no-op.
  virtual bool setsAlpha() const { return false; }

  NoopDecision decideNoop() override;
  void applyTyping() override;
  std::vector<ParameterUpgrade> parameterUpgrades() const override { return {}; }
  bool hasRequiredInputs() const override { return connected(0); }
  int gammaIndex() const { return gammaIndex_; }

 private:
  int gammaIndex_;
};
