// Linear Curve: the hidden class, its no-op test, program text, and a render
// on Mesa against the segment formula.
#include <gtest/gtest.h>

#include "engine/FluxelArchiveClasses.h"
#include "engine/FluxelNodeRegistry.h"
#include "engine/FluxelTreeDescription.h"
#include "nodes/buffered/FluxelOpNode_LinearSegCurve.h"
#include "tests/buffered/SingleNodeRender.h"
#include "tests/operators/nodes/OperatorTestGraph.h"

using foundation::Ref;
using orvkit::OVCurveList;

namespace {

// Checks the linear curve node from its class lookup through its no-op test and program text to
// rendered pixels. curve() turns a list of at least one knot into segments that join neighbouring
// knots, and the tests hand the result to a node with setCurveList. The text tests put the node in
// an OperatorTestGraph, while the render tests build a tree through SingleNodeRender and compare
// the surface with the same line formula worked out on the CPU.
Ref<OVCurveList> curve(const std::vector<KRPoint>& knots) {
  Ref<OVCurveList> list = foundation::make<OVCurveList>();
  list->setNumberOfSegments(knots.size() - 1);
  for (size_t k = 0; k + 1 < knots.size(); ++k) {
    _KRCurveSegment s{};
    // A segment starts at points[4] and ends at points[0]; the points between stay zero. Knots
    // (0,0), (0.4,0.5), (1,1) give segment 0 from (0,0) to (0.4,0.5) and segment 1 from there to
    // (1,1).
    s.points[4] = knots[k];
    s.points[0] = knots[k + 1];
    list->setSegmentForIndex(s, k);
  }
  return list;
}

TEST(LinearCurve, IsHiddenButMadeByClassName) {
  // The classes must be registered before the lookups below.
  CascorRegisterNodeClasses();
  // The ordinary registry does not know the class, but the archive lookup and
  // createNodeForClassNamed still find it by its class name.
  EXPECT_EQ(FluxelNodeRegistry::nodeClassWithClassName("FluxelOpNode_LinearSegCurve"), nullptr);
  EXPECT_EQ(FluxelArchiveClasses::hiddenNodeClassWithClassName("FluxelOpNode_LinearSegCurve"),
            &FluxelOpNode_LinearSegCurve::classDescriptor());
  Ref<FluxelNode> node = FluxelTreeDescription::createNodeForClassNamed("FluxelOpNode_LinearSegCurve", std::nullopt, nullptr);
  ASSERT_TRUE(node);
  // Descriptors are compared by address, so the node must report the very same descriptor object.
  EXPECT_EQ(&node->nodeClass(), &FluxelOpNode_LinearSegCurve::classDescriptor());
  EXPECT_FALSE(FluxelOpNode_LinearSegCurve::classDescriptor().hasImageFloater());
  EXPECT_EQ(FluxelOpNode_LinearSegCurve::classDescriptor().nodeUIControllerClass(), "FluxelNodeUIController_Curves");
  ASSERT_EQ(node->parameters().size(), 2u);
  EXPECT_EQ(node->parameters()[0]->name(), "Clip to 0-1");
  EXPECT_EQ(node->parameters()[1]->name(), "");
}

TEST(LinearCurve, NoopTable) {
  struct Case {
    const char* name;
    Ref<OVCurveList> list;
    bool noop;
  };
  // A curve is a no-op when it has no segments, or when it has one or two whose points lie on the
  // diagonal. An offset of 0.00005 is within the tolerance, while an end at 0.9 is not. Three
  // segments are not a no-op even with each knot on the diagonal, because the shortcut stops at
  // two.
  const Case cases[] = {
      {"no curve", nullptr, true},
      {"no segments", foundation::make<OVCurveList>(), true},
      {"one identity segment", curve({{0, 0}, {1, 1}}), true},
      {"one segment within 1e-4", curve({{0.00005, 0}, {1, 0.99995}}), true},
      {"one segment off", curve({{0, 0}, {1, 0.9}}), false},
      {"two identity segments", curve({{0, 0}, {0.5, 0.5}, {1, 1}}), true},
      {"two segments through (0.4, 0.5)", curve({{0, 0}, {0.4, 0.5}, {1, 1}}), false},
      {"three identity segments", curve({{0, 0}, {0.25, 0.25}, {0.5, 0.5}, {1, 1}}), false},
  };
  for (const Case& c : cases) {
    // Each case gets its own graph, so no connection or curve is left from the one before.
    OperatorTestGraph g;
    TestNode* src = g.colour();
    auto* node = g.add(FluxelOpNode_LinearSegCurve::create("Linear Curve", nullptr));
    g.connect(src, node, 0);
    node->setCurveList(c.list.get());
    FluxelInput* passthru = nullptr;
    EXPECT_EQ(node->isNoopWithPassthruInputPtr(&passthru), c.noop) << c.name;
    // A no-op must also name the input that replaces its output, here input 0.
    if (c.noop) EXPECT_EQ(passthru, node->inputs()[0].get()) << c.name;
    if (c.noop) EXPECT_EQ(g.text(node).value_or("?"), "") << c.name;
  }
}

TEST(LinearCurve, ProgramText) {
  OperatorTestGraph g;
  TestNode* src = g.colour();
  auto* node = g.add(FluxelOpNode_LinearSegCurve::create("Linear Curve", nullptr));
  EXPECT_FALSE(g.text(node)) << "no text without an input";
  g.connect(src, node, 0);
  // Each segment becomes y = slope * x + offset. The first is 0.1 / 0.5 = 0.2 with offset 0.1. The
  // second is vertical, so its width is taken as 0.000001: 0.4 / 0.000001 = 400000, and 0.2 - 0.5
  // * 400000 = -199999.8. CMP keeps the earlier result while x minus the segment's start is
  // negative, so at x = 0.5 exactly the last segment wins.
  node->setCurveList(curve({{0, 0.1}, {0.5, 0.2}, {0.5, 0.6}, {1, 1}}).get());
  EXPECT_EQ(g.text(node).value_or("?"),
            "MAD var2, var1, 0.200000, 0.100000;\n"
            "MAD temp1, var1, 400000.000000, -199999.800000;\nSUB temp2, var1, 0.500000;\nCMP var2, temp2, var2, temp1;\n"
            "MAD temp1, var1, 0.800000, 0.200000;\nSUB temp2, var1, 0.500000;\nCMP var2, temp2, var2, temp1;\n");
  g.setBool(node, FluxelOpNode_LinearSegCurve::kClip, true);
  const std::string clipped = g.text(node).value_or("?");
  // The clip step is the last instruction, 20 characters with its line break, and clamps the
  // finished result to 0-1.
  EXPECT_EQ(clipped.substr(clipped.size() - 20), "MOV_SAT var2, var2;\n") << clipped;

  // Non-finite points print finite stand-ins, never "inf" or "nan".
  node->setCurveList(curve({{0, 0}, {std::numeric_limits<double>::infinity(), 1}}).get());
  // A program assembler would not read inf or nan as a number, so such text would not load.
  const std::string text = g.text(node).value_or("?");
  EXPECT_EQ(text.find("inf"), std::string::npos) << text;
  EXPECT_EQ(text.find("nan"), std::string::npos) << text;
}

TEST(LinearCurve, CopiesCarryACopyOfTheCurve) {
  auto node = FluxelOpNode_LinearSegCurve::create("Linear Curve", nullptr);
  // The list is a temporary that goes away after this statement, so the node must keep its own
  // hold on it.
  node->setCurveList(curve({{0, 0}, {1, 0.5}}).get());
  // Setting the list the node already holds must not destroy it on the way.
  node->setCurveList(node->curveList().get());  // its own list
  Ref<FluxelNode> c = node->copy();
  auto* copied = dynamic_cast<FluxelOpNode_LinearSegCurve*>(c.get());
  ASSERT_TRUE(copied && copied->curveList());
  // The copy has a different list object with equal contents, so changing one node's curve leaves
  // the other alone.
  EXPECT_NE(copied->curveList().get(), node->curveList().get());
  EXPECT_TRUE(*copied->curveList() == *node->curveList());
}

class LinearCurveRender : public SingleNodeRender {};

TEST_F(LinearCurveRender, MatchesTheSegmentFormula) {
  const int w = 16, h = 2;
  kirontest::Pixels px(size_t(4 * w * h));
  // The ramp runs from -0.2 to 1.2 over 64 floats, which is one row of 16 pixels, and then
  // repeats. Going past both ends tests how the outer segments extend, and alpha takes part like
  // the colour channels.
  for (size_t i = 0; i < px.size(); ++i) px[i] = -0.2f + 1.4f * float(i % 64) / 63.0f;
  setImage(w, h, px);
  const std::vector<KRPoint> knots{{0, 0.1}, {0.3, 0.5}, {0.6, 0.4}, {1, 0.9}};
  for (bool clip : {false, true}) {
    FluxelNode* node = build(FluxelTreeDescription::createNodeForClassNamed("FluxelOpNode_LinearSegCurve", std::nullopt, nullptr));
    auto* curveNode = static_cast<FluxelOpNode_LinearSegCurve*>(node);
    curveNode->setCurveList(curve(knots).get());
    node->parameters()[0]->setBoolValue(clip);
    // The curve and the clip flag change after build() has finished the tree, so the tree is
    // notified before it renders.
    tree->connectionsWereModified();
    ASSERT_TRUE(render());
    kirontest::Pixels want(px.size());
    for (size_t i = 0; i < px.size(); ++i) {
      const double x = px[i];
      size_t k = 0;
      // Only the inner knots are tested, so x below 0 stays on the first segment and x above 1 on
      // the last. At x = 1.2 the result is 0.4 + 0.6 * 1.25 = 1.15, which clipping turns into 1.
      for (size_t j = 1; j + 1 < knots.size(); ++j)
        if (x >= knots[j].x) k = j;
      const double s = (knots[k + 1].y - knots[k].y) / (knots[k + 1].x - knots[k].x);
      double y = knots[k].y + (x - knots[k].x) * s;
      if (clip) y = std::min(1.0, std::max(0.0, y));
      want[i] = float(y);
    }
    expectPixels(want, clip ? "clipped" : "plain", 1e-5);
  }
}

TEST_F(LinearCurveRender, WithoutACurveRendersItsInput) {
  kirontest::Pixels px{0.1f, 0.2f, 0.3f, 1.0f, 0.9f, 0.8f, 0.7f, 0.5f};
  setImage(2, 1, px);
  build(FluxelTreeDescription::createNodeForClassNamed("FluxelOpNode_LinearSegCurve", std::nullopt, nullptr));
  // A node that was never given a curve must render as a pass-through rather than fail.
  ASSERT_TRUE(render());
  expectPixels(px, "pass-through", 1e-6);
}

}  // namespace
