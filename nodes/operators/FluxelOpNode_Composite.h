// FluxelOpNode_Composite: "Over", lays a foreground over a background in one
// of ten blend modes, with an optional separate alpha input, a premultiplied
// foreground and an effect opacity. The output alpha is min(1, A + background
// alpha), A being the foreground alpha (or the alpha input) times the opacity.
// A lone image is passed through (or copied with the clip); the blend
// templates themselves live in FluxelCompositeBlendTemplates.
#pragma once

#include "nodes/operators/FluxelTestedOperatorNode.h"

class FluxelOpNode_Composite : public FluxelTestedOperatorNode {
 public:
  enum { kClip = 0, kPremultiplied = 1, kBlendMode = 2, kOpacity = 3 };
  enum { kForeground = 0, kAlpha = 1, kBackground = 2 };
  enum { kModeScreen = 5, kModeCount = 10 };
  explicit FluxelOpNode_Composite(FluxelNodeInit init)
      : FluxelTestedOperatorNode(std::move(init), {.clip = kClip, .opacity = kOpacity}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_Composite> create(const std::string& name, FluxelTree* tree);

  // Gives a document written before the alpha input its "alpha" port at
  // index 1, then brings the parameter list up to date.
  void initWithCoder(foundation::KeyedUnarchiver& coder) override;

 protected:
  NoopDecision decideNoop() override;
  bool hasRequiredInputs() const override { return connected(kForeground) || connected(kBackground); }
  std::vector<ParameterUpgrade> parameterUpgrades() const override;
  std::optional<std::string> emitProgram() override;

 private:
  // `_createBlendingModeParams`: "Blend mode" and "Effect opacity".
  void createBlendingModeParams();
  std::optional<std::string> blendBothImages(const std::string& out, const std::string& fg, const std::string& bg,
                                             const std::string& al);
};
