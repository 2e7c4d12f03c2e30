// FluxelOpNode_LinearSegCurve: "Linear Curve", a legacy tone curve of
// straight segments applied per channel by program text. A hidden class:
// documents may hold it and descriptions make it by its class name, but the
// palette does not offer it. Its curve is set only through setCurveList (it
// is not archived); copies carry a copy of it. Each channel takes the line
// of the last segment whose start x is not above it; the first segment's
// line extends to the left, the last one's to the right.
//
// A node without a curve (or with no segments) passes its input through.
#pragma once

#include <mutex>

#include "engine/FluxelEditorServices.h"
#include "nodes/operators/FluxelTestedOperatorNode.h"
#include "platform/orvkit/OVCurveList.h"

class FluxelOpNode_LinearSegCurve : public FluxelTestedOperatorNode, public FluxelCurveListOwner {
 public:
  enum { kClip = 0, kCustom = 1 };
  static constexpr size_t kExpectedSegmentCount = 32;

  explicit FluxelOpNode_LinearSegCurve(FluxelNodeInit init)
      : FluxelTestedOperatorNode(std::move(init), {.clip = kClip}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_LinearSegCurve> create(const std::string& name, FluxelTree* tree);

  // FluxelCurveListOwner (one curve: no channels, no background curves).
  foundation::Ref<orvkit::OVCurveList> curveList() const override;
  void setCurveList(const orvkit::OVCurveList* list) override;
  std::vector<foundation::Ref<orvkit::OVCurveList>> backgroundCurves() const override { return {}; }
  void setSelectedChannel(int64_t) override {}
  int64_t selectedChannel() const override { return 0; }

  foundation::Ref<FluxelNode> copy() const override;

 protected:
  NoopDecision decideNoop() override;
  void applyTyping() override { followInputType(); }
  std::optional<std::string> emitProgram() override;

 private:
  mutable std::recursive_mutex lock_;
  foundation::Ref<orvkit::OVCurveList> curveList_;
};
