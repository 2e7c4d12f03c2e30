// FluxelOpNode_Unspill: "Unspill", adds a colour correction (red, green and
// blue amounts) in proportion to a spill map on its second input, optionally
// inverted; a premultiplied foreground is divided by its alpha first. Alpha
// comes from "input". Two-input no-op rule with "Clip to 0-1".
#pragma once

#include "nodes/operators/FluxelTestedOperatorNode.h"

class FluxelOpNode_Unspill : public FluxelTestedOperatorNode {
 public:
  enum { kClip = 0, kPremultiplied = 1, kInvert = 2, kRed = 3, kGreen = 4, kBlue = 5 };
  enum { kInput = 0, kSpillMap = 1 };
  explicit FluxelOpNode_Unspill(FluxelNodeInit init) : FluxelTestedOperatorNode(std::move(init), {.clip = kClip}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_Unspill> create(const std::string& name, FluxelTree* tree);

 protected:
  NoopDecision decideNoop() override { return twoInputRule(); }
  std::optional<std::string> emitProgram() override;

 private:
  // The correction of the base colour `x` by the spill operand.
  std::string correctionText(const std::string& out, const std::string& x, const std::string& spill,
                             const std::string& t, const std::string& alpha) const;
};
