// The antialiasing node family without the GPU: sample offsets, class
// descriptions, no-op tests, stereo eyes and host values, and documents.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "engine/FluxelDocument.h"
#include "engine/FluxelKRSurfaceRequester.h"
#include "engine/FluxelNodeRegistry.h"
#include "engine/FluxelTree.h"
#include "nodes/buffered/FluxelBufNode_2DTransform.h"
#include "nodes/buffered/FluxelBufNode_3DTransform.h"
#include "nodes/buffered/FluxelBufNode_PlaceOver.h"
#include "nodes/buffered/FluxelBufferedNodeClasses.h"
#include "platform/orvkit/OVXRenderContext.h"
#include "tests/engine/render/RenderTestNodes.h"

using foundation::Ref;

namespace {

// Checks what the 2D Transform, 3D Transform and Place Over nodes decide before anything is drawn.
// The sample offsets come from static functions of their shared base class; the other tests create
// nodes, set parameters by position and ask for the resulting scene, placement or no-op answer.
// Values from the host reach a node through a session whose render context the test fills, and a
// null session leaves the node with its own settings. The last test writes nodes to a document and
// reads them back, including nodes cut down to fewer parameters.
TEST(AntialiasingJitter, FourSamplesAreTheFixedPattern) {
  float v[4][2];
  FluxelAABufNode::_createJitterValuesInArray(v, 4);
  // The values are exact binary fractions, so they are compared for equality. Each column averages
  // 0.5, so the samples are balanced around the centre of the pixel.
  const float want[4][2] = {{0.375f, 0.25f}, {0.125f, 0.75f}, {0.875f, 0.25f}, {0.625f, 0.75f}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(v[i][0], want[i][0]);
    EXPECT_EQ(v[i][1], want[i][1]);
  }
}

TEST(AntialiasingJitter, OtherCountsAreAHammersleySet) {
  for (int n : {16, 64}) {
    std::unique_ptr<float[][2]> v(new float[size_t(n)][2]);
    FluxelAABufNode::_createJitterValuesInArray(v.get(), n);
    // The second coordinate is the middle of the i-th of n equal steps, (i + 0.5) / n. For n = 16
    // it begins at 1/32 and grows by 1/16.
    double y = 0.5 / n;
    for (int i = 0; i < n; ++i) {
      double x = 0;
      // The first coordinate mirrors the bits of i around the binary point. For i = 6, binary 110,
      // bits 1 and 2 are set and give 1/4 + 1/8 = 0.375.
      for (int k = 0; k < 32; ++k)
        if (i & (1 << k)) x += std::ldexp(1.0, -(k + 1));
      EXPECT_EQ(v[i][0], float(x)) << n << " sample " << i;
      EXPECT_EQ(v[i][1], float(y)) << n << " sample " << i;
      y += 1.0 / n;
    }
    if (n == 16) {
      // Literal values for the start of the set, so the test does not rest only on the loop above,
      // which uses the same formula as the definition.
      const float first[4][2] = {{0, 1 / 32.f}, {0.5f, 3 / 32.f}, {0.25f, 5 / 32.f}, {0.75f, 7 / 32.f}};
      for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v[i][0], first[i][0]);
        EXPECT_FLOAT_EQ(v[i][1], first[i][1]);
      }
    }
  }
  // With a count of 0 nothing may be written, so the 7 must survive.
  float untouched[1][2] = {{7, 7}};
  FluxelAABufNode::_createJitterValuesInArray(untouched, 0);
  EXPECT_EQ(untouched[0][0], 7);
  EXPECT_EQ(FluxelAABufNode::sampleCountForQuality(1), 4);
  EXPECT_EQ(FluxelAABufNode::sampleCountForQuality(2), 16);
  EXPECT_EQ(FluxelAABufNode::sampleCountForQuality(3), 64);
  // A quality outside 1 to 3 falls back to 4 samples.
  EXPECT_EQ(FluxelAABufNode::sampleCountForQuality(9), 4);
}

TEST(TransformNodeClasses, DescribeThemselves) {
  // The lookups by display name below need the classes to be registered first.
  FluxelRegisterBufferedNodeClasses();
  struct Row {
    const char* display;
    const char* className;
    const char* category;
    const char* icon;
    size_t inputs, params;
  } rows[] = {
      {"2D Transform", "FluxelBufNode_2DTransform", "Image", "nodeicon_2dtransform", 1, 6},
      {"3D Transform", "FluxelBufNode_3DTransform", "Image", "nodeicon_3dtransform", 1, 12},
      {"Place Over", "FluxelBufNode_PlaceOver", "Composite", "nodeicon_placeover", 3, 10},
  };
  for (const Row& row : rows) {
    // The registry is asked by display name, and the class name is then checked on the descriptor
    // it returns.
    const FluxelNodeClass* k = FluxelNodeRegistry::nodeClassNamed(row.display);
    ASSERT_TRUE(k) << row.display;
    EXPECT_EQ(k->className(), row.className);
    Ref<FluxelNode> node = k->makeNode("n", nullptr);
    ASSERT_TRUE(node);
    EXPECT_TRUE(node->nodeClass().requiresBufferedRendering());
    // Tests and saved documents reach inputs and parameters by position, so a changed count would
    // shift what an index means.
    EXPECT_EQ(node->inputCount(), int64_t(row.inputs));
    EXPECT_EQ(node->parameterCount(), int64_t(row.params));
  }
  auto t = FluxelBufNode_2DTransform::create("t", nullptr);
  EXPECT_EQ(t->parameters()[4]->name(), "Antialiasing");
  // Item 0 of the antialiasing menu is the default.
  EXPECT_EQ(t->parameters()[4]->indexOfSelectedItem(), 0);
  auto p = FluxelBufNode_PlaceOver::create("p", nullptr);
  EXPECT_EQ(p->inputs()[1]->type(), kFluxelPortDataType_Scalar);
  // This parameter offers only host values of the two kinds that have an x and a y component.
  EXPECT_EQ(p->parameters()[7]->allowedHostValueTypeKeys(), (std::vector<std::string>{"Point", "Vector"}));
  EXPECT_TRUE(p->parameters()[9]->allowedHostValueTypeKeys().empty());
  auto d = FluxelBufNode_3DTransform::create("d", nullptr);
  EXPECT_EQ(d->parameters()[10]->name(), "Interaxial (stereo 3D only)");
  EXPECT_EQ(d->parameters()[11]->name(), "Converge distance (stereo 3D only)");
  // Copies start without an accumulator.
  EXPECT_EQ(static_cast<FluxelAABufNode*>(t->copy().get())->accumulator(), nullptr);
}

TEST(TransformNodeNoop, The2DTransformIsANoopOnlyAtItsIdentity) {
  struct Row {
    // Index of the parameter to change; -1 leaves the node at its defaults.
    int64_t param;
    float value;
    // Parameter 4, the antialiasing choice, is the one change that keeps the node a no-op, since
    // it moves nothing. A rotation of 360 is not a no-op, although isUnrotated accepts whole
    // turns.
    bool noop;
  } rows[] = {{-1, 0, true},     {0, 0.25f, false}, {1, -0.25f, false}, {2, 0.5f, false},
              {3, -1, false},    {5, 90, false},    {5, 360, false},    {4, 3, true}};
  for (const Row& row : rows) {
    Ref<FluxelTree> tree = FluxelTree::create(false);
    auto node = FluxelBufNode_2DTransform::create("t", tree.get());
    tree->addNode(node.get());
    auto feeder = rendertest::PixelOpNode::make("MOV", 0);
    tree->addNode(feeder.get());
    FluxelInput* passthru = nullptr;
    // Without an input there is nothing to transform, so the node counts as a no-op.
    EXPECT_TRUE(node->isNoopWithPassthruInputPtr(&passthru)) << "unconnected";
    ASSERT_TRUE(node->connectInputAtIndexToNodeOutputIndex(0, feeder.get(), 0));
    // Parameter 4 is a menu and is set by item index; the others take a float.
    if (row.param == 4) node->parameters()[4]->setIndexOfSelectedItem(int64_t(row.value));
    else if (row.param >= 0) node->parameters()[size_t(row.param)]->setFloatValue(row.value);
    // The call above may have filled the pointer. Clearing it lets the check below show that a
    // node that is not a no-op leaves it null.
    passthru = nullptr;
    EXPECT_EQ(node->isNoopWithPassthruInputPtr(&passthru), row.noop) << row.param << " = " << row.value;
    EXPECT_EQ(passthru, row.noop ? node->inputs()[0].get() : nullptr);
  }
  // A parameter driven by a node without a float value never is.
  Ref<FluxelTree> tree = FluxelTree::create(false);
  auto node = FluxelBufNode_2DTransform::create("t", tree.get());
  auto feeder = rendertest::PixelOpNode::make("MOV", 0), driver = rendertest::PixelOpNode::make("MOV", 0);
  for (FluxelNode* n : std::vector<FluxelNode*>{node.get(), feeder.get(), driver.get()}) tree->addNode(n);
  ASSERT_TRUE(node->connectInputAtIndexToNodeOutputIndex(0, feeder.get(), 0));
  // The rotation still has its default value here; being driven by another node is enough to end
  // the no-op.
  ASSERT_TRUE(node->connectParameterAtIndexToNodeOutputIndex(5, driver.get(), 0));
  // The pointer is optional: null asks only for the yes or no.
  EXPECT_FALSE(node->isNoopWithPassthruInputPtr(nullptr));
  // Angles are compared with whole turns, with a tolerance between 0.0005 and 0.002 degrees:
  // 720.0005 counts as unrotated, 0.002 does not.
  EXPECT_FALSE(FluxelBufNode_2DTransform::isUnrotated(0.002));
  EXPECT_TRUE(FluxelBufNode_2DTransform::isUnrotated(-360));
  EXPECT_TRUE(FluxelBufNode_2DTransform::isUnrotated(720.0005));
}

TEST(TransformNodeNoop, PlaceOverPassesTheBackgroundWithoutAForeground) {
  Ref<FluxelTree> tree = FluxelTree::create(false);
  // Input 0 takes the foreground and input 2 the background.
  auto node = FluxelBufNode_PlaceOver::create("p", tree.get());
  auto fg = rendertest::PixelOpNode::make("MOV", 0), bg = rendertest::PixelOpNode::make("MOV", 0);
  for (FluxelNode* n : std::vector<FluxelNode*>{node.get(), fg.get(), bg.get()}) tree->addNode(n);
  FluxelInput* passthru = nullptr;
  EXPECT_TRUE(node->isNoopWithPassthruInputPtr(&passthru));
  EXPECT_EQ(passthru, node->inputs()[0].get());  // nothing connected: input 0
  // With only the background connected, the result is the background itself, so input 2 is passed
  // on.
  ASSERT_TRUE(node->connectInputAtIndexToNodeOutputIndex(2, bg.get(), 0));
  EXPECT_TRUE(node->isNoopWithPassthruInputPtr(&passthru));
  EXPECT_EQ(passthru, node->inputs()[2].get());
  ASSERT_TRUE(node->connectInputAtIndexToNodeOutputIndex(0, fg.get(), 0));
  // Cleared because the earlier calls left a pointer to input 2 in it.
  passthru = nullptr;
  EXPECT_FALSE(node->isNoopWithPassthruInputPtr(&passthru));
  EXPECT_EQ(passthru, nullptr);
}

// A session over a render context, with nothing to render.
struct HostSession {
  // The session is made before the body runs, and the context is attached to it only afterwards.
  HostSession() : session(foundation::make<FluxelKRSurfaceRequester>(nullptr, nullptr, nullptr)) {
    context = foundation::make<orvkit::OVXRenderContext>();
    session->setRenderContext(context.get());
  }
  // Declared before the session, so it is destroyed after it.
  Ref<orvkit::OVXRenderContext> context;
  Ref<FluxelKRSurfaceRequester> session;
};

TEST(TransformStereo, EyesFollowTheSessionProperties) {
  auto node = FluxelBufNode_3DTransform::create("d", nullptr);
  struct Row {
    bool stereo, right;
    float converge;
    // The right eye sits at +0.005 and the left at -0.005 for the default interaxial of 1. The
    // target is the eye offset times the converge distance: -0.005 * -2 = 0.01. Asking for the
    // right eye without stereo gives 0.
    double eye, target;
  } rows[] = {
      {false, true, 1, 0, 0},         {true, true, 0, 0.005, 0},       {true, false, 0, -0.005, 0},
      {true, true, 1, 0.005, 0.005},  {true, false, 1, -0.005, -0.005}, {true, false, -2, -0.005, 0.01},
  };
  for (const Row& row : rows) {
    HostSession h;
    // Properties are set only when true, so the other rows also test that a missing property
    // counts as false.
    if (row.stereo) h.context->setObjectForProperty(foundation::Value(true), "supportsStereo3D");
    if (row.right) h.context->setObjectForProperty(foundation::Value(true), "isStereo3DRightEye");
    // Set on each pass, because the same node serves all the rows.
    node->parameters()[11]->setFloatValue(row.converge);
    const auto scene = node->sceneForSession(h.session.get());
    EXPECT_NEAR(scene.eyeOffset, row.eye, 1e-12) << row.stereo << row.right << row.converge;
    EXPECT_NEAR(scene.converge, row.target, 1e-12) << row.stereo << row.right << row.converge;
    // The camera sits at the eye: the model view takes it to the origin.
    KRTransform3DRef mv = FluxelBufNode_3DTransform::createModelView(scene);
    // The camera stands at z = 2, so this point must land on the origin whichever eye is in use.
    double eye[4] = {scene.eyeOffset, 0, 2, 1};
    // The vector is transformed in place, so eye holds the result afterwards.
    KRTransform3DTransformVector(mv, eye);
    EXPECT_NEAR(eye[0], 0, 1e-12);
    EXPECT_NEAR(eye[2], 0, 1e-12);
    // The matrix was created for the caller, who releases it.
    KRTransform3DRelease(mv);
  }
  // Negative interaxial counts as 0.
  HostSession h;
  h.context->setObjectForProperty(foundation::Value(true), "supportsStereo3D");
  // Without the limit, the left eye would land at -0.005 * -3 = 0.015, on the right eye's side.
  node->parameters()[10]->setFloatValue(-3);
  EXPECT_EQ(node->sceneForSession(h.session.get()).eyeOffset, 0);
}

TEST(TransformStereo, FieldOfViewAndValuesThatAreNotFinite) {
  // The field of view is kept within 1 to 179 degrees, since a perspective has no usable scale at
  // 0 or 180.
  EXPECT_EQ(FluxelBufNode_3DTransform::usableFieldOfView(0), 1);
  EXPECT_EQ(FluxelBufNode_3DTransform::usableFieldOfView(180), 179);
  EXPECT_EQ(FluxelBufNode_3DTransform::usableFieldOfView(NAN), 50);
  // Infinity is replaced by the default of 50 like NaN, not limited to 179.
  EXPECT_EQ(FluxelBufNode_3DTransform::usableFieldOfView(INFINITY), 50);
  EXPECT_EQ(FluxelBufNode_3DTransform::usableFieldOfView(70), 70);
  auto node = FluxelBufNode_3DTransform::create("d", nullptr);
  node->parameters()[1]->setFloatValue(NAN);
  node->parameters()[7]->setFloatValue(INFINITY);
  // A null session is allowed here; the values then come from the node alone.
  const auto scene = node->sceneForSession(nullptr);
  // Each bad value is replaced by the one that changes nothing: 0 for a shift, 1 for a scale.
  EXPECT_EQ(scene.tx, 0);
  EXPECT_EQ(scene.sx, 1);
}

TEST(PlaceOverHostValues, PointsAndNamesFallBackPerComponent) {
  auto node = FluxelBufNode_PlaceOver::create("p", nullptr);
  // These are the node's own centre and rotation, used when the host gives no usable value; its
  // scale stays at 1.
  node->parameters()[2]->setFloatValue(0.1f);
  node->parameters()[3]->setFloatValue(0.2f);
  node->parameters()[6]->setFloatValue(15);
  HostSession h;
  // A host point is stored as two numbers whose names end in .x and .y, and the node refers to it
  // by the part before the dot.
  h.context->setDoubleValueForParameterNamed(0.75, "Pos.x");
  h.context->setDoubleValueForParameterNamed(0.25, "Pos.y");
  h.context->setDoubleValueForParameterNamed(2, "Size.x");  // no "Size.y": not a point
  h.context->setDoubleValueForParameterNamed(45, "Angle");
  // A host value that is not finite is ignored, so the row that names it expects the node's own
  // 15.
  h.context->setDoubleValueForParameterNamed(NAN, "Bad");

  struct Row {
    const char *center, *scale, *rotation;
    // The expected 0.1f and 0.2f are floats widened to double, as the node's settings are. Plain
    // 0.1 would differ by more than EXPECT_DOUBLE_EQ allows.
    double cx, cy, sx, sy, r;
  } rows[] = {
      {"", "", "", 0.1f, 0.2f, 1, 1, 15},
      {"Pos", "", "", 0.75, 0.25, 1, 1, 15},
      {"Size", "Size", "", 0.1f, 0.2f, 1, 1, 15},
      {"", "Pos", "Angle", 0.1f, 0.2f, 0.75, 0.25, 45},
      {"", "", "Missing", 0.1f, 0.2f, 1, 1, 15},
      {"", "", "Bad", 0.1f, 0.2f, 1, 1, 15},
  };
  // All three names are set in each row, so none is left over from the row before. "Size" has only
  // an x, so both its centre and its scale fall back. In the fourth row "Pos" serves as the scale,
  // giving 0.75 and 0.25.
  for (const Row& row : rows) {
    node->parameters()[7]->setStringValue(row.center);
    node->parameters()[8]->setStringValue(row.scale);
    node->parameters()[9]->setStringValue(row.rotation);
    const auto p = node->placementForSession(h.session.get());
    const std::string what = std::string(row.center) + "/" + row.scale + "/" + row.rotation;
    EXPECT_DOUBLE_EQ(p.cx, row.cx) << what;
    EXPECT_DOUBLE_EQ(p.cy, row.cy) << what;
    EXPECT_DOUBLE_EQ(p.sx, row.sx) << what;
    EXPECT_DOUBLE_EQ(p.sy, row.sy) << what;
    EXPECT_DOUBLE_EQ(p.rotation, row.r) << what;
  }
  // Without a render context every value is the node's own.
  node->parameters()[7]->setStringValue("Pos");
  // The name is set, but with no session there is nowhere to look it up.
  EXPECT_DOUBLE_EQ(node->placementForSession(nullptr).cx, double(0.1f));
}

TEST(RenderContextPoints, NamesAnswerOnlyForBothComponents) {
  orvkit::OVXRenderContext c;
  c.setDoubleValueForParameterNamed(1, "P.x");
  c.setDoubleValueForParameterNamed(2, "P.y");
  c.setDoubleValueForParameterNamed(3, "Q.x");
  c.setRGBAValueForParameterNamed(KRWhiteRGBA, "Tint");
  // The strings start with other text, so an output left untouched would show up.
  std::string x = "junk", y = "junk";
  c.getParameterNamesForPoint("P", &x, &y);
  EXPECT_EQ(x, "P.x");
  EXPECT_EQ(y, "P.y");
  // Q has no y component, so the lookup must not hand out "Q.x", nor leave the names found for P.
  c.getParameterNamesForPoint("Q", &x, &y);
  EXPECT_EQ(x, "");
  EXPECT_EQ(y, "");
  c.getParameterNamesForPoint("", &x, &y);
  EXPECT_EQ(x, "");
  EXPECT_TRUE(c.hasParameterNamed("Tint"));
  EXPECT_TRUE(c.hasParameterNamed("Q.x"));
  // Parameters are found by full name: "Q.x" exists, but "Q" alone does not.
  EXPECT_FALSE(c.hasParameterNamed("Q"));
}

// ----- documents

Ref<FluxelTree> roundTrip(FluxelTree& tree) {
  const std::optional<std::string> bytes = FluxelDocument::dotCascorXMLDataRepresentation(tree);
  // A function that returns a value cannot use ASSERT_TRUE, so a failed write is recorded and null
  // is returned for the caller to check.
  EXPECT_TRUE(bytes);
  return bytes ? FluxelDocument::treeFromDotCascorXMLData(*bytes, nullptr, nullptr) : nullptr;
}

FluxelNode* nodeNamed(FluxelTree& tree, const std::string& name) {
  // Returns the first match as a borrowed pointer, valid while the tree lives, or null when no
  // node has the name.
  for (auto& n : tree.allNodes())
    if (n->name() == name) return n.get();
  return nullptr;
}

TEST(TransformNodeDocuments, RoundTripsAndOlderNodesGainTheirParameters) {
  FluxelRegisterBufferedNodeClasses();
  Ref<FluxelTree> tree = FluxelTree::create();
  auto t = FluxelBufNode_2DTransform::create("t", tree.get());
  t->parameters()[0]->setFloatValue(0.25f);
  t->parameters()[4]->setIndexOfSelectedItem(2);
  t->parameters()[5]->setFloatValue(30);
  auto older = FluxelBufNode_2DTransform::create("older", tree.get());
  // Keeping only the first four parameters gives the document a node without its antialiasing and
  // rotation entries.
  older->setParameters(std::vector<Ref<FluxelParameter>>(older->parameters().begin(), older->parameters().begin() + 4));
  older->parameters()[2]->setFloatValue(0.5f);
  auto d = FluxelBufNode_3DTransform::create("d", tree.get());
  d->parameters()[9]->setFloatValue(70);
  d->parameters()[11]->setFloatValue(-3);
  auto older3 = FluxelBufNode_3DTransform::create("older3", tree.get());
  // Likewise, ten parameters leave out the two stereo ones.
  older3->setParameters(
      std::vector<Ref<FluxelParameter>>(older3->parameters().begin(), older3->parameters().begin() + 10));
  auto p = FluxelBufNode_PlaceOver::create("p", tree.get());
  p->parameters()[0]->setBoolValue(true);
  p->parameters()[7]->setStringValue("Pos");
  // The casts give the list a single element type, which the loop needs to deduce it.
  for (FluxelNode* n : {static_cast<FluxelNode*>(t.get()), static_cast<FluxelNode*>(older.get()),
                        static_cast<FluxelNode*>(d.get()), static_cast<FluxelNode*>(older3.get()),
                        static_cast<FluxelNode*>(p.get())})
    tree->addNode(n);
  Ref<FluxelTree> read = roundTrip(*tree);
  ASSERT_TRUE(read);
  auto* rt = dynamic_cast<FluxelBufNode_2DTransform*>(nodeNamed(*read, "t"));
  auto* ro = dynamic_cast<FluxelBufNode_2DTransform*>(nodeNamed(*read, "older"));
  auto* rd = dynamic_cast<FluxelBufNode_3DTransform*>(nodeNamed(*read, "d"));
  auto* ro3 = dynamic_cast<FluxelBufNode_3DTransform*>(nodeNamed(*read, "older3"));
  auto* rp = dynamic_cast<FluxelBufNode_PlaceOver*>(nodeNamed(*read, "p"));
  // dynamic_cast of null gives null, so this one check catches both a missing node and a node of
  // the wrong class.
  ASSERT_TRUE(rt && ro && rd && ro3 && rp);
  EXPECT_EQ(rt->parameters()[0]->floatValue(), 0.25f);
  EXPECT_EQ(rt->parameters()[4]->indexOfSelectedItem(), 2);
  EXPECT_EQ(rt->parameters()[5]->floatValue(), 30.0f);
  // Reading fills the list up from 4 to 6, and the 0.5 that was stored keeps its place at index 2.
  ASSERT_EQ(ro->parameterCount(), 6);
  EXPECT_EQ(ro->parameters()[2]->floatValue(), 0.5f);
  EXPECT_EQ(ro->parameters()[4]->name(), "Antialiasing");
  EXPECT_EQ(ro->parameters()[4]->indexOfSelectedItem(), 0);
  EXPECT_EQ(ro->parameters()[5]->name(), "Rotation");
  // The added parameter comes with its full definition, including its range, not just a name.
  EXPECT_EQ(ro->parameters()[5]->minValue(), -180);
  ASSERT_EQ(rd->parameterCount(), 12);
  EXPECT_EQ(rd->parameters()[9]->floatValue(), 70.0f);
  EXPECT_EQ(rd->parameters()[11]->floatValue(), -3.0f);
  ASSERT_EQ(ro3->parameterCount(), 12);
  // The added stereo parameters take their defaults: an interaxial of 1 and a converge distance of
  // 0.
  EXPECT_EQ(ro3->parameters()[10]->floatValue(), 1.0f);
  EXPECT_EQ(ro3->parameters()[11]->floatValue(), 0.0f);
  ASSERT_EQ(rp->parameterCount(), 10);
  EXPECT_TRUE(rp->parameters()[0]->boolValue());
  EXPECT_EQ(rp->parameters()[7]->stringValue(), "Pos");
  // The accumulator is working state and is not part of the document, so a node that was just read
  // has none.
  EXPECT_EQ(rp->accumulator(), nullptr);
}

}  // namespace
