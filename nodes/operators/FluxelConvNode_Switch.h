// FluxelConvNode_Switch: "Switch", passes one of two inputs.
//
// Whole-branch mode (the "per-pixel select" port of "Use second input" is
// unconnected): the boolean chooses the branch at program-build time; only
// the chosen branch's text is emitted, the other is not visited, and the
// node's output is the chosen input's variable.
// Per-pixel mode (the port connected): both branches and the select branch
// are emitted and a CMP picks per channel by the sign of sel (mode 0/2:
// sel ≥ 0; mode 1/3: sel − 0.000001 ≥ 0) between input 1 and input 2.
#pragma once

#include "nodes/operators/FluxelTestedOperatorNode.h"

class FluxelConvNode_Switch : public FluxelTestedOperatorNode {
 public:
  enum { kUseSecond = 0, kMode = 1 };
  explicit FluxelConvNode_Switch(FluxelNodeInit init) : FluxelTestedOperatorNode(std::move(init), {}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelConvNode_Switch> create(const std::string& name, FluxelTree* tree);

  bool selectsPerPixel() const;
  std::optional<std::string> fragProgVariableNameForOutputAtIndexVarCanBeReused(int64_t index, bool* reuse) override;
  std::optional<std::string> arbFragProgRepresentation() override;
  std::vector<FluxelNode*> fragProgTextFeeders() const override;
  // Bypasses `node` (flag YES) or gives it its own no-op state (NO), then
  // does the same for everything upstream of it, depth first in port order.
  void recursivelySetBypassedForNode(bool flag, FluxelNode* node);

 protected:
  NoopDecision decideNoop() override { return twoInputRule(); }
  bool hasRequiredInputs() const override { return true; }
  std::optional<std::string> emitProgram() override;
  std::vector<ParameterUpgrade> parameterUpgrades() const override;

 private:
  FluxelInput* chosenInput() const { return port(boolParam(kUseSecond) ? 1 : 0); }
  static std::vector<std::string> modeItems();
};
