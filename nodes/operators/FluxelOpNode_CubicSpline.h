// FluxelOpNode_CubicSpline: "Cubic Curve", a tone curve evaluated directly as
// the cubic polynomial of its segment's y coordinates (the control points sit
// at the thirds in x), optionally on an input range rescaled from the
// segment's start and end x ("Enable X scaling") and raised to a power taken
// from the first handle's offset ("Enable X weighting").
//
// The segment lives in the node's own segment model, which the curve editor
// shows; the two switches set the editor's X scaling and draw mode.
#pragma once

#include "engine/FluxelBezierSegmentModel.h"
#include "engine/FluxelBufferedNodeServices.h"
#include "nodes/operators/FluxelOperatorNode.h"

class FluxelOpNode_CubicSpline : public FluxelOperatorNode,
                                 public FluxelBezierSegmentDelegate,
                                 public FluxelCustomParameterResetter {
 public:
  enum { kClip = 0, kXScaling = 1, kXWeighting = 2, kCurve = 3 };
  static constexpr int64_t kCurveViewTag = 4401;
  static const char* const kArchivePrefix;  // "FluxelOpNode_CubicSpline::"

  explicit FluxelOpNode_CubicSpline(FluxelNodeInit init);
  ~FluxelOpNode_CubicSpline() override;
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_CubicSpline> create(const std::string& name, FluxelTree* tree);

  FluxelBezierSegmentModel& curveModel() const { return *model_; }
  // The exponent of X weighting: 1 + w for w ≥ 0, else 1 / (1 + |w|).
  float weightingExponent() const;

  void valueChangedForParameter(FluxelParameter* param) override;
  void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
  void initWithCoder(foundation::KeyedUnarchiver& coder) override;
  foundation::Ref<FluxelNode> copy() const override;

  void bezierSegmentWillBeEdited(foundation::Object* editor) override;
  void bezierSegmentWasEdited(foundation::Object* editor) override;
  void resetCustomParameterToDefault(FluxelParameter* param) override;
  void zoomButtonAction(int tag);

 protected:
  std::optional<std::string> emitProgram() override;

 private:
  void attachCurveModel();
  void updateBezierViewPropertiesFromParameters();

  foundation::Ref<FluxelBezierSegmentModel> model_;
};
