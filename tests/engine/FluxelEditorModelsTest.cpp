/*
 * Drives the editor models directly, with a counting delegate in place of a view, and then lets a
 * test node take its floater answers from a controller. Edits such as movePoint and editCell
 * change a model's values and tell its delegate, while the segment model's setters change values
 * silently. Controllers come from a shared factory when a node is made, so a maker has to be
 * registered before the node and is removed afterwards.
 */
#include <gtest/gtest.h>

#include "engine/FluxelBezier3wayModel.h"
#include "engine/FluxelBezierSegmentModel.h"
#include "engine/FluxelChannelMixerModel.h"
#include "engine/FluxelNodeUIController.h"
#include "engine/FluxelNodeUIControllerFactory.h"
#include "engine/FluxelRangeSegmentModel.h"
#include "TestNodes.h"

using foundation::make;

// Serves both delegate interfaces with shared counters, so a test can tell how many calls came.
// Row and column start at -1 so that a real cell 0 is recognisable.
struct CountingDelegate : FluxelBezierSegmentDelegate, FluxelChannelMixerDelegate {
  void bezierSegmentWillBeEdited(foundation::Object*) override { ++willEdit; }
  void bezierSegmentWasEdited(foundation::Object*) override { ++wasEdited; }
  void willEditMixerValues() override { ++willEdit; }
  void mixerValuesEditedAtRowColumnValue(FluxelChannelMixerModel*, int32_t r, int32_t c, float v) override {
    ++wasEdited, row = r, column = c, value = v;
  }
  void setIdentityMatrix(FluxelChannelMixerModel*) override { ++identity; }
  int willEdit = 0, wasEdited = 0, identity = 0, row = -1, column = -1;
  float value = 0;
};

TEST(FluxelBezierSegmentModel, WeightedCubicHandleOffset) {
  auto model = make<FluxelBezierSegmentModel>();
  EXPECT_EQ(model->weightedCubicHandleOffset(), 0.0f);  // default control point at its third
  FluxelBezierSegment s = model->bezierSegment();
  s.controlPoint1.x = 0.5;
  model->setBezierSegment(s);
  // The handle's neutral place is a third of the way from start to end, 1/3 here; 0.5 lies 1/6
  // beyond it, which is half of that third, hence 0.5.
  EXPECT_FLOAT_EQ(model->weightedCubicHandleOffset(), 0.5f);
  s.startPoint.x = 0.25;
  s.controlPoint1.x = 0.5;  // h = 0.25 + 0.75 / 3 = 0.5
  model->setBezierSegment(s);
  EXPECT_EQ(model->weightedCubicHandleOffset(), 0.0f);
}

TEST(FluxelBezierSegmentModel, DragModesAndDelegate) {
  // Expected x after dragging control point 1. Mode 0 keeps x and takes just the new y; mode 1
  // follows the pointer but stops at 1, so 1.5 gives 1.0; mode 2 also shifts control point 2 by
  // the same step, 2/3 + (0.5 - 1/3) = 5/6.
  const struct {
    int mode;
    FluxelPoint to;
    double c1x, c2x;
  } cases[] = {{0, {0.9, 0.8}, 1.0 / 3.0, 2.0 / 3.0}, {1, {0.9, 0.8}, 0.9, 2.0 / 3.0}, {1, {1.5, 0.8}, 1.0, 2.0 / 3.0},
               {2, {0.5, 0.8}, 0.5, 2.0 / 3.0 + (0.5 - 1.0 / 3.0)}};
  for (auto c : cases) {
    auto model = make<FluxelBezierSegmentModel>();
    CountingDelegate d;
    model->setDelegate(&d);
    model->setCurveDrawMode(c.mode);
    model->beginEditingPoint(1);
    EXPECT_TRUE(model->movePoint(1, c.to));
    FluxelBezierSegment s = model->bezierSegment();
    EXPECT_DOUBLE_EQ(s.controlPoint1.x, c.c1x) << c.mode;
    EXPECT_DOUBLE_EQ(s.controlPoint2.x, c.c2x) << c.mode;
    EXPECT_EQ(s.controlPoint1.y, 0.8);
    EXPECT_EQ(d.willEdit, 1);
    EXPECT_EQ(d.wasEdited, 1);
    model->setBezierSegment(FluxelBezierSegmentModel::defaultSegment());  // setters do not tell the delegate
    model->resetToDefaults();
    EXPECT_EQ(d.wasEdited, 1);
  }
}

TEST(FluxelBezierSegmentModel, XScalingControlsTheEndpoints) {
  auto model = make<FluxelBezierSegmentModel>();
  model->movePoint(3, {0.5, 0.9});
  // Point 3 is the end point; without x scaling it takes the new y but its x stays at 1.
  EXPECT_EQ(model->bezierSegment().endPoint, (FluxelPoint{1, 0.9}));
  model->setAllowXScaling(true);
  model->movePoint(3, {0.5, 0.9});
  EXPECT_EQ(model->bezierSegment().endPoint.x, 0.5);
  model->setAllowXScaling(false);
  // Switching scaling off puts the end point back to x = 1 at once, without another move.
  EXPECT_EQ(model->bezierSegment().endPoint.x, 1.0);
  EXPECT_EQ(model->bounds(), FluxelBezierSegmentModel::defaultBounds());
}

TEST(FluxelBezier3wayModel, DefaultsAndSeparateSegments) {
  auto model = make<FluxelBezier3wayModel>();
  EXPECT_EQ(model->bezierSegmentLo().startPoint, (FluxelPoint{0, 1}));
  EXPECT_EQ(model->bezierSegmentHi().endPoint, (FluxelPoint{1, 1}));
  CountingDelegate d;
  model->setDelegate(&d);
  model->movePoint(FluxelBezier3wayModel::kHigh, 2, {0.7, 0.4});
  EXPECT_EQ(model->bezierSegmentHi().controlPoint2.y, 0.4);
  EXPECT_EQ(model->bezierSegmentLo(), FluxelBezier3wayModel::defaultLowSegment());
  // movePoint reports the edit even with no beginEditingPoint before it.
  EXPECT_EQ(d.wasEdited, 1);
}

TEST(FluxelChannelMixerModel, EditsReachTheDelegateOnlyWhenSet) {
  auto model = make<FluxelChannelMixerModel>();
  EXPECT_EQ(FluxelChannelMixerModel::defaultHeight(), 82.0f);
  EXPECT_EQ(model->frame().size.width, 210.0);
  model->editCell(1, 2, 0.5f, false);  // no delegate: nothing sent
  CountingDelegate d;
  model->setDelegate(&d);
  model->editCell(2, 0, 0.25f, true);
  EXPECT_EQ(d.willEdit, 1);
  EXPECT_EQ(d.wasEdited, 1);
  EXPECT_EQ(d.row, 2);
  EXPECT_EQ(d.column, 0);
  // Cells lie row by row, three to a row: row 2, column 0 is index 2 * 3 + 0 = 6.
  EXPECT_EQ(model->mixerFieldValues()[6], 0.25f);
  model->resetToIdentityPressed();
  EXPECT_EQ(d.identity, 1);
  const float weights[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  model->setMixerFieldValues(weights);
  EXPECT_EQ(model->mixerFieldValues()[8], 9.0f);
}

TEST(FluxelRangeSegmentModel, KeepsOnlyFullHistograms) {
  auto model = make<FluxelRangeSegmentModel>();
  EXPECT_EQ(model->centerValue(), 0.5);
  EXPECT_EQ(model->rangeWidth(), 1.0);
  EXPECT_EQ(model->frame(), (FluxelRect{{20, 8}, {200, 200}}));
  foundation::Data small(1023), full(4096);
  model->setHistogramData(&full);
  EXPECT_TRUE(model->histogramData());
  // Set after the full one to show that data too short clears the old histogram instead of leaving
  // it in place.
  model->setHistogramData(&small);
  EXPECT_FALSE(model->histogramData());
  // Called first so that the flag read below comes from setEdgeSoftness.
  model->curveWasRebuilt();
  model->setEdgeSoftness(0.2);
  EXPECT_TRUE(model->curveNeedsRebuild());
}

// A controller registered by a "UI library" answers some floater questions.
class SizedController : public FluxelNodeUIController {
 public:
  std::optional<FluxelSize> preferredImageFloaterSize() const override { return FluxelSize{464, 120}; }
  std::optional<bool> imageFloaterIsResizable() const override { return false; }
};

class FloaterNode : public TestNode {
 public:
  explicit FloaterNode(FluxelNodeInit init) : TestNode(std::move(init)) {}
  static const FluxelNodeClass& classDescriptor() {
    // A function static, so the descriptor is built once and its address stays the same. It names
    // its controller by string, which the factory looks up.
    static const FluxelNodeClass k = FluxelNodeClass::describe<FloaterNode>(
        "FloaterNode", &TestNode::classDescriptor(),
        {.nodeUIControllerClass = "SizedController", .hasImageFloater = true}, nullptr);
    return k;
  }
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
};

TEST(FluxelNodeUIController, NodeUsesTheRegisteredControllerWhereItAnswers) {
  auto headless = FluxelNode::makeWithDesignatedInit<FloaterNode>("f", kFluxelNodeType_Operator);
  EXPECT_EQ(headless->nodeUIController(), nullptr);
  FluxelNodeUIControllerFactory::shared().registerMaker("SizedController", [] { return make<SizedController>(); });
  auto node = FluxelNode::makeWithDesignatedInit<FloaterNode>("f", kFluxelNodeType_Operator);
  // The factory is shared by the whole process, so the maker is taken out again; the node keeps
  // the controller it already has.
  FluxelNodeUIControllerFactory::shared().registerMaker("SizedController", nullptr);
  ASSERT_NE(node->nodeUIController(), nullptr);
  EXPECT_EQ(node->nodeUIController()->owner(), node.get());
  EXPECT_EQ(node->preferredImageFloaterSize(), (FluxelSize{464, 120}));
  EXPECT_EQ(node->minimumImageFloaterSize(), (FluxelSize{464, 120}));  // not answered: the preferred size
  EXPECT_FALSE(node->imageFloaterIsResizable());
  EXPECT_FALSE(node->floaterViewShouldBeEmbeddedIfWindowNotAvailable());
  auto copy = node->copy();
  EXPECT_EQ(copy->nodeUIController(), nullptr);  // made by the factory only while a maker is registered
}
