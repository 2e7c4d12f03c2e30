// FluxelOpNode_3way: "3 Way CC", the shadows / midtones / highlights colour
// corrector that older documents carry (not in the node registry: it is only
// ever decoded from a document; the archive class registry names it).
//
// After an input black and white level it measures each pixel's luma, takes
// a shadow and a highlight weight from the two weighting curves of its
// three-way segment model (evaluated as cubics in their parameter), gives the
// midtones what is left, and mixes three corrected versions of the pixel
// (times a colour, plus an add, saturated by its own amount) with those
// weights. An undriven colour parameter reads its wheel colour instead of
// its own value; nothing in the system sets the wheels but documents.
#pragma once

#include "engine/FluxelBezier3wayModel.h"
#include "nodes/operators/FluxelOperatorNode.h"

class FluxelOpNode_3way : public FluxelOperatorNode, public FluxelBezierSegmentDelegate {
 public:
  enum {
    kClip = 0, kFunction = 1, kInputBlack = 2, kInputWhite = 3,
    kHighColor = 4, kHighAdd = 5, kHighSat = 6, kMidColor = 7, kMidAdd = 8, kMidSat = 9,
    kLowColor = 10, kLowAdd = 11, kLowSat = 12, kCurves = 13,
  };
  static const char* const kArchivePrefix;  // "FluxelOpNode_3way::"

  explicit FluxelOpNode_3way(FluxelNodeInit init);
  ~FluxelOpNode_3way() override;
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_3way> create(const std::string& name, FluxelTree* tree);

  FluxelBezier3wayModel& curvesModel() const { return *model_; }
  int lowAddIndex() const { return kLowAdd; }
  int lowSatIndex() const { return kLowSat; }
  int midAddIndex() const { return kMidAdd; }
  int midSatIndex() const { return kMidSat; }
  int highAddIndex() const { return kHighAdd; }
  int highSatIndex() const { return kHighSat; }

  // Wheel 1 is the high, wheel 2 the mid and wheel 3 the low colour.
  void setWheel1RedGreenBlue(float r, float g, float b);
  void setWheel2RedGreenBlue(float r, float g, float b);
  void setWheel3RedGreenBlue(float r, float g, float b);
  struct Wheel {
    float r = 1, g = 1, b = 1;
  };
  const Wheel& lowWheel() const { return wheels_[0]; }
  const Wheel& midWheel() const { return wheels_[1]; }
  const Wheel& highWheel() const { return wheels_[2]; }

  void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
  void initWithCoder(foundation::KeyedUnarchiver& coder) override;
  foundation::Ref<FluxelNode> copy() const override;

  void bezierSegmentWillBeEdited(foundation::Object* editor) override;
  void bezierSegmentWasEdited(foundation::Object* editor) override;
  void zoomButtonAction(int tag);

 protected:
  std::optional<std::string> emitProgram() override;

 private:
  enum { kLow = 0, kMid = 1, kHigh = 2 };
  void createBezierParam();
  void setWheel(int which, float r, float g, float b, int colourParam);
  std::string colourOperand(int range) const;
  std::string saturationText(int range, const std::string& dest, const std::string& source, std::string* result,
                             const float* luma) const;

  foundation::Ref<FluxelBezier3wayModel> model_;
  Wheel wheels_[3];  // low, mid, high
};
