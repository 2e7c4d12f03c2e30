// FluxelOpNode_Despill: "Despill", limits the screen channel (green or blue)
// of a keyed foreground by the other two channels, mixed by a bias, and
// blends the limited channel in by the amount times the effect opacity. The
// other channels and alpha pass unchanged; a scalar input is copied.
#pragma once

#include "nodes/operators/FluxelTestedOperatorNode.h"

class FluxelOpNode_Despill : public FluxelTestedOperatorNode {
 public:
  enum { kScreenColor = 0, kAmount = 1, kBias = 2, kOpacity = 3 };
  explicit FluxelOpNode_Despill(FluxelNodeInit init)
      : FluxelTestedOperatorNode(std::move(init), {.opacity = kOpacity}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_Despill> create(const std::string& name, FluxelTree* tree);

 protected:
  NoopDecision decideNoop() override;
  std::optional<std::string> emitProgram() override;

 private:
  struct Amount {
    std::string lead, s, keep;
    bool mixing = false;
  };
  // The amount operand, its lead text and the keep text (share of the
  // screen channel that stays), with the temporary `t`.
  Amount amountTexts(const std::string& in, const std::string& p, const std::function<std::string()>& t) const;
};
