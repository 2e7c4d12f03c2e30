// The curve nodes and the three-way corrector keep their segments in their
// own models: the Bezier Curve's six mirroring parameters without echo,
// copies that keep following their own parameters, resets, zoom, and round
// trips through effect documents (older parameter lists included).
#include <gtest/gtest.h>

#include "cascor/CascorNodeClasses.h"
#include "engine/FluxelDocument.h"
#include "nodes/operators/FluxelOpNode_3way.h"
#include "nodes/operators/FluxelOpNode_Bezier.h"
#include "nodes/operators/FluxelOpNode_ConvertRGBSpace.h"
#include "nodes/operators/FluxelOpNode_CubicSpline.h"
#include "nodes/operators/FluxelOpNode_LinToLog.h"
#include "nodes/operators/FluxelOpNode_RGBtoYUV.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

using foundation::Ref;

// Start point, first handle, second handle and end point, in that order. The ends keep x at 0 and
// 1, because the Bezier Curve has numeric parameters for the y of its ends and for both
// coordinates of its handles, but none for the x of the ends.
const FluxelBezierSegment kBent = {{0, 0.1}, {0.2, 0.6}, {0.7, 0.9}, {1, 0.95}};
// Ends at x 0.8, so a round trip that forces the end back to x 1 fails the comparison. It is used
// with the models that have no numeric mirrors in these tests.
const FluxelBezierSegment kLow = {{0, 0.9}, {0.25, 0.2}, {0.5, 0.1}, {0.8, 0}};

// Setting a value does not by itself move the curve model, so the tests post the change as an
// editor would. The parameter is the sender, which lets a node tell its own parameters from those
// of a copy. An empty info means a full change.
void postChange(FluxelParameter* p, foundation::Dictionary info = {}) {
  foundation::NotificationCenter::defaultCenter().post(FluxelParameterValueChangedNotification, p, std::move(info));
}

// Numeric parameters hold floats while segments hold doubles, so the tests compare through this
// with EXPECT_FLOAT_EQ.
float value(FluxelNode* n, int index) { return n->parameterAtIndex(index)->floatValue(); }

// Writes a tree holding `node` and reads it back; answers the read node.
Ref<FluxelNode> roundTrip(Ref<FluxelNode> node, Ref<FluxelTree>* keep) {
  // The reader makes nodes from class names, so the classes are registered before any document is
  // read.
  CascorRegisterNodeClasses();
  auto tree = FluxelTree::create(false);
  tree->addNode(node.get());
  // A failed write gives nullptr, which the callers' ASSERT_TRUE turns into a test failure.
  auto bytes = FluxelDocument::dotCascorXMLDataRepresentation(*tree);
  if (!bytes) return nullptr;
  foundation::Ref<foundation::Error> error;
  *keep = FluxelDocument::treeFromDotCascorXMLData(*bytes, nullptr, &error);
  // EXPECT is used because ASSERT cannot return from a function with a result. The explicit return
  // below stops the search from using a null tree.
  EXPECT_TRUE(*keep) << (error ? error->localizedDescription() : "");
  if (!*keep) return nullptr;
  // The match is by class and not by position, as the tree read back may hold other nodes. The
  // first match wins, so one node of a class per tree is assumed.
  for (auto& n : (*keep)->allNodes())
    if (n->className() == node->className()) return n;
  return nullptr;
}

}  // namespace

TEST(BezierCurve, NumericParametersMirrorTheSegmentWithoutEcho) {
  auto node = FluxelOpNode_Bezier::create("bezier", nullptr);
  EXPECT_FLOAT_EQ(value(node.get(), FluxelOpNode_Bezier::kPoint1X), float(1.0 / 3.0));
  EXPECT_FLOAT_EQ(value(node.get(), FluxelOpNode_Bezier::kWhiteY), 1.0f);

  // The null sender makes this count every value change in the process, not just those of this
  // node.
  int posted = 0;
  foundation::ObserverToken watch(foundation::NotificationCenter::defaultCenter(),
                                  foundation::NotificationCenter::defaultCenter().addObserver(
                                      FluxelParameterValueChangedNotification, nullptr,
                                      [&](const foundation::Notification&) { ++posted; }));
  // A drag in the editor sets the parameters; nothing sets the segment back.
  FluxelBezierSegmentModel& model = node->curveModel();
  // The revision is the proof that there is no echo: one drag must raise it by exactly 1. If the
  // parameter notices were fed back into the segment, it would rise further.
  const uint64_t before = model.displayRevision();
  ASSERT_TRUE(model.movePoint(1, {0.25, 0.7}));
  EXPECT_EQ(model.displayRevision(), before + 1);
  EXPECT_FLOAT_EQ(value(node.get(), FluxelOpNode_Bezier::kPoint1X), 0.25f);
  EXPECT_FLOAT_EQ(value(node.get(), FluxelOpNode_Bezier::kPoint1Y), 0.7f);
  // One notice for x and one for y. The four parameters the drag did not touch stay silent.
  EXPECT_EQ(posted, 2);

  // An edit of a parameter moves the handle; a display-only notice does not.
  node->parameterAtIndex(FluxelOpNode_Bezier::kPoint2Y)->setFloatValue(0.2f);
  // The parameter already holds 0.2 here, but a notice flagged as display-only must leave the
  // handle where it was. The plain notice after it makes the model read that same value.
  postChange(node->parameterAtIndex(FluxelOpNode_Bezier::kPoint2Y), {{"onlyParamUINeedsUpdate", true}});
  EXPECT_NE(model.bezierSegment().controlPoint2.y, 0.2f);
  postChange(node->parameterAtIndex(FluxelOpNode_Bezier::kPoint2Y));
  EXPECT_FLOAT_EQ(float(model.bezierSegment().controlPoint2.y), 0.2f);
  // Taking over one parameter must not reset the others: the first handle keeps the x from the
  // earlier drag.
  EXPECT_FLOAT_EQ(float(model.bezierSegment().controlPoint1.x), 0.25f);
}

TEST(BezierCurve, CopiesFollowTheirOwnParameters) {
  auto node = FluxelOpNode_Bezier::create("bezier", nullptr);
  node->curveModel().setBezierSegment(kBent);
  auto copy = node->copy();
  auto* bezier = dynamic_cast<FluxelOpNode_Bezier*>(copy.get());
  ASSERT_TRUE(bezier);
  EXPECT_EQ(bezier->curveModel().bezierSegment(), kBent);
  // The curve parameter of the copy must point at the copy's own model. If it still pointed at the
  // original's, an editor opened on the copy would change the wrong node.
  EXPECT_EQ(copy->parameterAtIndex(FluxelOpNode_Bezier::kCurve)->customView(), &bezier->curveModel());
  // A value below 0 also shows that the black end is not clamped to the range 0 to 1.
  copy->parameterAtIndex(FluxelOpNode_Bezier::kBlackY)->setFloatValue(-0.5f);
  postChange(copy->parameterAtIndex(FluxelOpNode_Bezier::kBlackY));
  EXPECT_FLOAT_EQ(float(bezier->curveModel().bezierSegment().startPoint.y), -0.5f);
  EXPECT_EQ(node->curveModel().bezierSegment(), kBent);
}

TEST(CurveNodes, ResetAndZoom) {
  auto node = FluxelOpNode_Bezier::create("bezier", nullptr);
  node->curveModel().setBezierSegment(kBent);
  node->parameterAtIndex(FluxelOpNode_Bezier::kCurve)->resetToDefault();
  EXPECT_EQ(node->curveModel().bezierSegment(), FluxelBezierSegmentModel::defaultSegment());
  // The reset goes through the curve parameter, yet the numeric one must follow: black y was 0.1
  // from kBent and is 0 again.
  EXPECT_FLOAT_EQ(value(node.get(), FluxelOpNode_Bezier::kBlackY), 0.0f);

  auto cubic = FluxelOpNode_CubicSpline::create("cubic", nullptr);
  const FluxelRect start = cubic->curveModel().bounds();
  // Button 1 halves the visible width, and button 2 then brings back the exact starting rectangle.
  cubic->zoomButtonAction(1);
  EXPECT_DOUBLE_EQ(cubic->curveModel().bounds().size.width, start.size.width / 2);
  cubic->zoomButtonAction(2);
  EXPECT_EQ(cubic->curveModel().bounds(), start);
}

TEST(CurveNodes, CubicCurveSwitchesSetTheEditor) {
  auto tree = FluxelTree::create(false);
  auto cubic = FluxelOpNode_CubicSpline::create("cubic", nullptr);
  tree->addNode(cubic.get());
  FluxelParameter* scaling = cubic->parameterAtIndex(FluxelOpNode_CubicSpline::kXScaling);
  scaling->setBoolValue(true);
  // The node is told of the change directly here, without a notification.
  cubic->valueChangedForParameter(scaling);
  EXPECT_TRUE(cubic->curveModel().allowXScaling());
  FluxelParameter* weighting = cubic->parameterAtIndex(FluxelOpNode_CubicSpline::kXWeighting);
  weighting->setBoolValue(true);
  cubic->valueChangedForParameter(weighting);
  EXPECT_EQ(cubic->curveModel().curveDrawMode(), FluxelBezierSegment::kControlsLinked);
  EXPECT_FLOAT_EQ(cubic->weightingExponent(), 1.0f);  // the handle sits at its third
}

TEST(CurveDocuments, SegmentsRoundTrip) {
  Ref<FluxelTree> read;
  {
    auto bezier = FluxelOpNode_Bezier::create("bezier", nullptr);
    bezier->curveModel().setBezierSegment(kBent);
    // The returned reference is a temporary, so the raw pointer stays valid because `read` owns
    // the tree. The next round trip replaces that tree, and `back` must not be used after it.
    auto* back = dynamic_cast<FluxelOpNode_Bezier*>(roundTrip(bezier, &read).get());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->curveModel().bezierSegment(), kBent);
    EXPECT_FLOAT_EQ(value(back, FluxelOpNode_Bezier::kPoint2X), 0.7f);
    // A node that was read must also listen to its parameters, not just hold the right segment.
    back->parameterAtIndex(FluxelOpNode_Bezier::kPoint1Y)->setFloatValue(0.5f);
    postChange(back->parameterAtIndex(FluxelOpNode_Bezier::kPoint1Y));
    EXPECT_FLOAT_EQ(float(back->curveModel().bezierSegment().controlPoint1.y), 0.5f);
  }
  {
    auto cubic = FluxelOpNode_CubicSpline::create("cubic", nullptr);
    cubic->parameterAtIndex(FluxelOpNode_CubicSpline::kXScaling)->setBoolValue(true);
    // No change notice is sent here, so the test gives the parameter and the model the same value
    // itself.
    cubic->curveModel().setAllowXScaling(true);
    cubic->curveModel().setBezierSegment(kLow);
    auto* back = dynamic_cast<FluxelOpNode_CubicSpline*>(roundTrip(cubic, &read).get());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->curveModel().bezierSegment(), kLow);
    EXPECT_TRUE(back->curveModel().allowXScaling());
  }
  {
    auto threeWay = FluxelOpNode_3way::create("3way", nullptr);
    threeWay->curvesModel().setBezierSegmentLo(kLow);
    threeWay->setWheel1RedGreenBlue(0.5f, 0.25f, 2.0f);
    auto* back = dynamic_cast<FluxelOpNode_3way*>(roundTrip(threeWay, &read).get());
    ASSERT_TRUE(back) << "the three-way corrector is read though not registered";
    EXPECT_EQ(back->curvesModel().bezierSegmentLo(), kLow);
    // Just the low segment was changed. A default high segment shows that the two are not swapped
    // or written twice.
    EXPECT_EQ(back->curvesModel().bezierSegmentHi(), FluxelBezier3wayModel::defaultHighSegment());
    // Wheel 1 is the high wheel: its blue of 2.0 comes back there, while the low wheel keeps 1.0.
    EXPECT_FLOAT_EQ(back->highWheel().b, 2.0f);
    EXPECT_FLOAT_EQ(back->lowWheel().r, 1.0f);
    EXPECT_EQ(back->parameters().size(), 14u);
    EXPECT_EQ(back->highSatIndex(), 6);
  }
}

TEST(CurveDocuments, OlderParameterListsAreBroughtUpToDate) {
  Ref<FluxelTree> read;
  {
    SCOPED_TRACE("Bezier Curve from before the numeric parameters");
    auto bezier = FluxelOpNode_Bezier::create("bezier", nullptr);
    bezier->curveModel().setBezierSegment(kBent);
    // Cutting the list to its first two entries imitates the older form. Reading must add the six
    // numeric parameters, 2 + 6 = 8, and fill them from the stored segment, so handle 1 gets y 0.6
    // from kBent.
    bezier->setParameters({bezier->parameters()[0], bezier->parameters()[1]});
    auto back = roundTrip(bezier, &read);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->parameters().size(), 8u);
    EXPECT_FLOAT_EQ(value(back.get(), FluxelOpNode_Bezier::kPoint1Y), 0.6f);
  }
  {
    SCOPED_TRACE("three-way corrector whose last parameter has a name");
    auto threeWay = FluxelOpNode_3way::create("3way", nullptr);
    // A name on the last parameter makes the reader log a message and end up with one parameter
    // more, 15 in place of 14. The log capture has to exist before the round trip to see that
    // message.
    threeWay->parameters().back()->setName("curves");
    foundation::LogCapture log;
    auto back = roundTrip(threeWay, &read);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->parameters().size(), 15u);
    EXPECT_TRUE(log.contains("decoded bez param has a name (curves)"));
  }
  {
    SCOPED_TRACE("Linear to Cineon with one parameter");
    auto log = FluxelOpNode_LinToLog::create("log", nullptr);
    log->setParameters({log->parameters()[0]});
    // The stored 10 does not survive: parameter 0 comes back as 95 once the list has been filled
    // up to three.
    log->parameters()[0]->setFloatValue(10);
    auto back = roundTrip(log, &read);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->parameters().size(), 3u);
    EXPECT_FLOAT_EQ(value(back.get(), 0), 95.0f);
    EXPECT_FLOAT_EQ(value(back.get(), 2), 0.6f);
  }
  {
    SCOPED_TRACE("RGB to YUV from before the conversion function");
    auto yuv = FluxelOpNode_RGBtoYUV::create("yuv", nullptr);
    yuv->setParameters({yuv->parameters()[0]});
    auto back = roundTrip(yuv, &read);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->parameters().size(), 2u);
    EXPECT_EQ(back->parameters()[1]->items().size(), 2u);
  }
  {
    SCOPED_TRACE("Convert RGB Space from before ProPhoto RGB");
    auto convert = FluxelOpNode_ConvertRGBSpace::create("convert", nullptr);
    // The short item list marks the popup as old, so its items are replaced and its selection
    // falls from 2 to 0. The popup at index 2 keeps its current list and therefore its selection.
    convert->parameters()[0]->setItems({"HD / sRGB (Rec. 709)", "NTSC (SMPTE-C)", "PAL (EBU 3213)"});
    convert->parameters()[0]->setRawSelectedItem(2);
    convert->parameters()[2]->setRawSelectedItem(1);
    auto back = roundTrip(convert, &read);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->parameters()[0]->items(), FluxelOpNode_ConvertRGBSpace::colorspaceItems());
    EXPECT_EQ(back->parameters()[0]->indexOfSelectedItem(), 0);
    EXPECT_EQ(back->parameters()[2]->indexOfSelectedItem(), 1);  // already current: kept
  }
}
