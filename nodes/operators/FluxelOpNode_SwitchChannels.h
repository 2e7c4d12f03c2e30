// FluxelOpNode_SwitchChannels: "Switch Channels", rebuilds a colour from
// any of its channels or the constants 1 ("full on") and 0 ("full off") per
// output channel; a scalar input is copied to all channels. Optionally
// clipped. The identity choice on a colour passes the input through.
#pragma once

#include "nodes/operators/FluxelTestedOperatorNode.h"

class FluxelOpNode_SwitchChannels : public FluxelTestedOperatorNode {
 public:
  enum { kClip = 0, kRed = 1, kGreen = 2, kBlue = 3, kAlpha = 4 };
  // Popup items: 0-3 a channel of the input, 4 full on, 5 full off.
  enum { kFullOn = 4, kFullOff = 5 };
  explicit FluxelOpNode_SwitchChannels(FluxelNodeInit init)
      : FluxelTestedOperatorNode(std::move(init), {.clip = kClip}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_SwitchChannels> create(const std::string& name, FluxelTree* tree);

  // "r", "g", "b", "a" for 0-3; "r" for every other index.
  static const char* chan(int32_t index);

 protected:
  NoopDecision decideNoop() override;
  std::optional<std::string> emitProgram() override;

 private:
  int64_t choice(int index) const { return popupIndex(index, index - kRed); }
};
