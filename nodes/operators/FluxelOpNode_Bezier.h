// FluxelOpNode_Bezier: "Bezier Curve", a tone curve of one free cubic Bezier
// segment applied to every channel (alpha included). y at x is approximated
// by one Newton step on the segment's x polynomial from t = x.
//
// The segment lives in the node's own segment model (the curve editor shows
// it and drags its points; the node is the model's delegate). Six numeric
// parameters mirror it ("Black point Y", "Point 1 X/Y", "Point 2 X/Y",
// "White point Y"): an edit in the editor sets them without notice, and a
// posted change of one of them sets the segment, so neither direction
// echoes. While any of them is driven by another node the segment is built
// per pixel from the driven values (the others from the segment).
#pragma once

#include <vector>

#include "engine/FluxelBezierSegmentModel.h"
#include "engine/FluxelBufferedNodeServices.h"
#include "nodes/operators/FluxelOperatorNode.h"
#include "platform/foundation/NotificationCenter.h"

class FluxelOpNode_Bezier : public FluxelOperatorNode,
                            public FluxelBezierSegmentDelegate,
                            public FluxelCustomParameterResetter {
 public:
  enum { kClip = 0, kCurve = 1, kBlackY = 2, kPoint1X = 3, kPoint1Y = 4, kPoint2X = 5, kPoint2Y = 6, kWhiteY = 7 };
  static constexpr int64_t kCurveViewTag = 4400;
  static const char* const kArchivePrefix;  // "FluxelOpNode_Bezier::"

  explicit FluxelOpNode_Bezier(FluxelNodeInit init);
  ~FluxelOpNode_Bezier() override;
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_Bezier> create(const std::string& name, FluxelTree* tree);

  FluxelBezierSegmentModel& curveModel() const { return *model_; }

  void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
  void initWithCoder(foundation::KeyedUnarchiver& coder) override;
  foundation::Ref<FluxelNode> copy() const override;

  void bezierSegmentWillBeEdited(foundation::Object* editor) override;
  void bezierSegmentWasEdited(foundation::Object* editor) override;
  void resetCustomParameterToDefault(FluxelParameter* param) override;
  void zoomButtonAction(int tag);
  // The handler of the numeric parameters' change notifications.
  void numericParamValueChanged(const foundation::Notification& notification);

 protected:
  std::optional<std::string> emitProgram() override;

 private:
  void attachCurveModel();
  void addNumericParams();
  void updateNumericParamsFromCurveView();
  void listenToNumericParamChanges();
  void postNumericParamsUpdated();
  bool anyNumericParamDriven() const;
  std::string reciprocalText(const std::string& tb) const;
  std::string drivenCoordinate(int param, double fallback) const;

  foundation::Ref<FluxelBezierSegmentModel> model_;
  std::vector<foundation::ObserverToken> observers_;
};
