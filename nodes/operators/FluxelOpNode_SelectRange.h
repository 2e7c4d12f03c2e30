// FluxelOpNode_SelectRange: "Select Tone Range", a scalar matte that is 1 for
// pixels whose luma (Rec. 709) lies inside a range around a centre value and
// falls off linearly to 0 over an edge softness on either side. A scalar
// input is used as the luma directly.
//
// The node owns its range display model (FluxelRangeSegmentModel, the custom
// view of parameter 4) and keeps it in step with its parameters. While "Show
// image histogram (faster if disabled)" is YES it renders a pass of its own:
// it draws its program and, when the viewer watches it, converts its input to
// luma with a fixed program and publishes the 4096-byte histogram of that
// (FluxelHistogramReadback), which comes back to the range model. Its no-op
// state is the base's: YES exactly while "input" is unconnected. Never folds.
#pragma once

#include "engine/FluxelRangeSegmentModel.h"
#include "engine/FluxelViewerServices.h"
#include "nodes/operators/FluxelHistogramReadback.h"
#include "nodes/operators/FluxelOperatorNode.h"
#include "platform/kiron/KRShader.h"

class FluxelOpNode_SelectRange : public FluxelOperatorNode, public FluxelSideBusResultsPolicy {
 public:
  enum { kCenter = 0, kWidth = 1, kSoftness = 2, kHistogram = 3, kRangeView = 4 };
  static const char* const kLuminanceProgram;  // 160 bytes

  explicit FluxelOpNode_SelectRange(FluxelNodeInit init) : FluxelOperatorNode(std::move(init), {}) {}
  ~FluxelOpNode_SelectRange() override;
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_SelectRange> create(const std::string& name, FluxelTree* tree);

  void valueChangedForParameter(FluxelParameter* param) override;
  float floatValue() const override;
  bool needsBufferedRendering() const override { return boolParam(kHistogram); }
  bool wantsSideBusResults() const override { return needsBufferedRendering(); }
  void doBufferedKRRendering(FluxelKRSurfaceRequester* requester) override;
  void didReceiveRenderSideResultsWithController(const foundation::Dictionary& results,
                                                 foundation::Object* controller) override;
  void initWithCoder(foundation::KeyedUnarchiver& coder) override;
  foundation::Ref<FluxelNode> copy() const override;

  FluxelRangeSegmentModel* rangeView() const { return rangeView_.get(); }
  // A new range model, kept by the node in place of the old one.
  foundation::Ref<FluxelRangeSegmentModel> recreateRangeParamView();
  void recreateCustomViewForRangeParam();
  void updateRangeUIFromParameters();

 protected:
  bool hasRequiredInputs() const override { return connected(0); }
  std::vector<ParameterUpgrade> parameterUpgrades() const override { return {}; }
  std::optional<std::string> emitProgram() override;

 private:
  // The luma histogram into the side bus; skipped when the luma program is unavailable.
  void publishLumaHistogram(FluxelKRSurfaceRequester& requester, KRTextureRef texture);
  std::string channelOperand(int index) const;

  foundation::Ref<FluxelRangeSegmentModel> rangeView_;
  FluxelHistogramReadback readback_;
  KRShaderRef luminanceShader_ = nullptr;
};
