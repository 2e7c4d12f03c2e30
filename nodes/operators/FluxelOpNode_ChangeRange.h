// FluxelOpNode_ChangeRange: "Change Range", maps [Input range min, max]
// onto [Output range min, max] per component:
//   out = (x − imin) · (omax − omin) ÷ (imax − imin) + omin.
// Each bound is constant (its own value, or a Number node's) or per pixel.
// Equal input bounds map everything to the output minimum. Folds.
#pragma once

#include "nodes/operators/FluxelTestedOperatorNode.h"

class FluxelOpNode_ChangeRange : public FluxelTestedOperatorNode {
 public:
  enum { kInMin = 0, kInMax = 1, kOutMin = 2, kOutMax = 3 };
  explicit FluxelOpNode_ChangeRange(FluxelNodeInit init) : FluxelTestedOperatorNode(std::move(init), {}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_ChangeRange> create(const std::string& name, FluxelTree* tree);

 protected:
  NoopDecision decideNoop() override;
  void applyTyping() override { followInputType(); }
  double foldFunction() const override;
  std::optional<std::string> emitProgram() override;

 private:
  // Unconnected or driven by a constant-number node (node type 6).
  bool boundIsConstant(int index) const;
  double boundValue(int index) const;
  // The bound's operand: the "%f" text of a constant one, else its variable.
  std::string boundText(int index) const;
  std::string constantProgram(const std::string& out, const std::string& in) const;
  std::string perPixelProgram(const std::string& out, const std::string& in);
};
