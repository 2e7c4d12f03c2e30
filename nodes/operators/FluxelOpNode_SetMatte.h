// FluxelOpNode_SetMatte: "Set Matte", replaces the alpha of "input" by the
// alpha of a colour "matte" or by a scalar matte, with separate clips for
// RGB and alpha. Without a matte it copies (or clips) the input.
#pragma once

#include "nodes/operators/FluxelTestedOperatorNode.h"

class FluxelOpNode_SetMatte : public FluxelTestedOperatorNode {
 public:
  enum { kClipRGB = 0, kClipAlpha = 1 };
  enum { kInput = 0, kMatte = 1 };
  explicit FluxelOpNode_SetMatte(FluxelNodeInit init) : FluxelTestedOperatorNode(std::move(init), {}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_SetMatte> create(const std::string& name, FluxelTree* tree);

 protected:
  bool hasRequiredInputs() const override { return connected(kInput); }
  NoopDecision decideNoop() override;
  std::optional<std::string> emitProgram() override;
};
