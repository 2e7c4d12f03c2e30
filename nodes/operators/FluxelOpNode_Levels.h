// FluxelOpNode_Levels: "Levels", maps an input range (black and white) to
// 0..1, applies a gamma, maps 0..1 to an output range, optionally clips and
// treats alpha like the colour channels, and mixes with the input by the
// effect opacity. Each level can be driven per pixel, per channel by a
// colour. Constant levels are combined on the CPU (one MUL or MAD at gamma 1).
// Folds when everything upstream is constant.
//
// While "Show image histogram (faster if disabled)" is YES the node renders a
// pass of its own: it draws its program, and when the viewer watches it
// publishes the 4096-byte histogram of its input (FluxelHistogramReadback),
// which comes back through didReceiveRenderSideResultsWithController and goes
// to its editor model (FluxelNodeUIController_Levels).
#pragma once

#include "engine/FluxelViewerServices.h"
#include "nodes/operators/FluxelHistogramReadback.h"
#include "nodes/operators/FluxelTestedOperatorNode.h"

class FluxelOpNode_Levels : public FluxelTestedOperatorNode, public FluxelImageFloaterPolicy {
 public:
  enum {
    kClip = 0,
    kAffectAlpha = 1,
    kOpacity = 2,
    kInBlack = 3,
    kInWhite = 4,
    kGamma = 5,
    kOutBlack = 6,
    kOutWhite = 7,
    kHistogram = 8
  };
  explicit FluxelOpNode_Levels(FluxelNodeInit init) : FluxelTestedOperatorNode(std::move(init), {kClip, kOpacity}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_Levels> create(const std::string& name, FluxelTree* tree);
  static const std::vector<std::string>& parameterNames();

  bool showImageFloater() const override { return boolParam(kHistogram); }
  bool needsBufferedRendering() const override { return showImageFloater(); }
  void doBufferedKRRendering(FluxelKRSurfaceRequester* requester) override;
  void didReceiveRenderSideResultsWithController(const foundation::Dictionary& results,
                                                 foundation::Object* controller) override;

 protected:
  NoopDecision decideNoop() override;
  void applyTyping() override;
  double foldFunction() const override;
  bool hasRequiredInputs() const override { return connected(0); }
  std::vector<ParameterUpgrade> parameterUpgrades() const override;
  std::optional<std::string> emitProgram() override;

 private:
  struct Program;
  // A level driven per pixel (a constant driver is read as its value).
  bool perPixel(int index) const { return isPerPixel(index); }
  bool anyLevelPerPixel() const;
  FluxelHistogramReadback readback_;
};

// Appends the power of each colour channel (and alpha when `affectAlpha`) of
// `source`, clamped at 0, into `destination`.
void appendGammaStr(std::string& text, const std::string& destination, const std::string& source, bool affectAlpha,
                    float exponent);
