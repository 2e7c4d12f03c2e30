// The node and supernode proxies, effect and renderer objects against a fake node.
#include <gtest/gtest.h>

#include "engine/FluxelGraphTypes.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThreadDispatcher.h"
#include "platform/foundation/NotificationCenter.h"
#include "scripting/OVJSBridge_CascorRenderer.h"
#include "scripting/OVJSBridge_CascorTree.h"
#include "tests/scripting/ScriptFixture.h"

#include <thread>

using foundation::Value;

namespace {

using Array = foundation::Array;

// Scripts call the node proxy, effect objects and the renderer object, and the tests check what
// comes back and what the fake node stored, recorded or was asked for. Most use ScriptFixture,
// where `interface` is the proxy; the others build a container of their own. Changes to parameters
// are also followed through the notification center, including one made on another thread and
// delivered on the main thread. Refused calls show up as false or undefined, some with a log line,
// and not as exceptions.
TEST_F(ScriptFixture, PropertiesOfTheNode) {
  EXPECT_EQ(run("return [interface.name, interface.parameterCount, interface.assetCount, String(interface)];"),
            Value(Array{"Fake", 4.0, 2.0, "[object <CascorSupernode_opaque>]"}));
}

// script is a function body for run, and expected is compared with its result after conversion to
// a foundation value.
struct EdgeCase {
  const char* script;
  Value expected;
};

// Two kinds of refusal are kept apart. A missing argument or an index outside the list gives
// undefined, as with getParam(0) and getParam(5) on four parameters. A valid index with an
// unsuitable value gives false, as with a number for the colour or text for the float. The index
// 1.4 counts as 1.
TEST_F(ScriptFixture, ParameterAndAssetEdgeCases) {
  const EdgeCase cases[] = {
      {"return typeof interface.getParam(0);", Value("undefined")},
      {"return typeof interface.getParam(5);", Value("undefined")},
      {"return typeof interface.getParam();", Value("undefined")},
      {"return interface.getParam(1.4);", Value(0.5)},
      {"return interface.getParam(3);", Value(Array{1.0, 0.0, 0.0, 1.0})},
      {"return interface.getParam(4);", Value("start")},
      {"return interface.getAsset(1);", Value("first")},
      {"return interface.getAssetById('bytes').byteAt(1);", Value(8.0)},
      {"return [typeof interface.getAsset(3), typeof interface.getAssetById('none'), typeof interface.getAssetById(2)];",
       Value(Array{"undefined", "undefined", "undefined"})},
      {"return interface.setAsset(1, 5);", Value(false)},
      {"return typeof interface.setAsset(3, 'x');", Value("undefined")},
      {"return typeof interface.setAsset(1);", Value("undefined")},
      {"return interface.setParam(3, 0.3);", Value(false)},
      {"return typeof interface.setParam(9, 0.3);", Value("undefined")},
      {"return interface.setParam(1, 'text');", Value(false)},
      {"return typeof interface.refreshParam(2);", Value("undefined")},
  };
  for (const EdgeCase& c : cases) EXPECT_EQ(run(c.script), c.expected) << c.script;
  // Only refreshParam(2) reaches the node, as zero-based index 1.
  EXPECT_EQ(node.refreshed, (std::vector<int64_t>{1}));
  // None of the refused setParam calls may report a change.
  EXPECT_TRUE(node.changed.empty());
}

TEST_F(ScriptFixture, SetParamStoresSinglePrecisionAndPostsTheChange) {
  std::vector<Value> posted;
  // The observer writes to a local vector, so it is removed at the end, before that vector goes
  // away.
  auto token = foundation::NotificationCenter::defaultCenter().addObserver(
      FluxelParameterValueChangedNotification, nullptr,
      [&](const foundation::Notification& n) { posted.push_back(n.userInfo["paramIndexesModifiedOutsideParamView"]); });
  EXPECT_EQ(run("return interface.setParam(2, 0.3);"), Value(true));
  // 0.3 has no exact binary form, and its float and double values differ, so the comparison is
  // with 0.3f.
  EXPECT_EQ(node.parameters[1]->floatValue(), 0.3f);
  // A text parameter accepts a number and stores it as text.
  EXPECT_EQ(run("return interface.setParam(4, 12.5);"), Value(true));
  EXPECT_EQ(node.parameters[3]->stringValue(), "12.5");
  // The colour parameter refuses even an array of four numbers, so this call adds no notification.
  EXPECT_EQ(run("return interface.setParam(3, [1, 1, 1, 1]);"), Value(false));
  // Two successful calls gave two notifications, already delivered when run returned because this
  // is the main thread.
  ASSERT_EQ(posted.size(), 2u);
  // Script index 2 is posted as zero-based index 1.
  EXPECT_EQ(posted[0], Value(Array{1}));
  EXPECT_EQ(node.changed.size(), 2u);
  foundation::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(ScriptFixture, SetParamOffTheMainThreadPostsThere) {
  std::thread::id postedOn;
  auto token = foundation::NotificationCenter::defaultCenter().addObserver(
      FluxelParameterValueChangedNotification, nullptr,
      [&](const foundation::Notification&) { postedOn = std::this_thread::get_id(); });
  foundation::runIdleWork();  // this thread is the main thread
  std::thread renderThread([&] { EXPECT_EQ(run("return interface.setParam(1, 0.75);"), Value(true)); });
  // Joining first means that postedOn is read without a race and that the script has certainly
  // finished.
  renderThread.join();
  // A default id belongs to no thread, so the notification has not been delivered yet. It waits
  // until the main thread runs its idle work below.
  EXPECT_EQ(postedOn, std::thread::id());
  foundation::runIdleWork();
  EXPECT_EQ(postedOn, std::this_thread::get_id());
  foundation::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(ScriptFixture, SetAssetStoresCopies) {
  EXPECT_EQ(run("return interface.setAsset(1, 'replaced');"), Value(true));
  EXPECT_EQ(node.assets[0], Value("replaced"));
  // getAsset(2) gives the script a byte buffer object, but the node receives plain data, {7, 8},
  // under the index of "notes".
  EXPECT_EQ(run("return interface.setAssetById('notes', interface.getAsset(2));"), Value(true));
  EXPECT_EQ(node.assets[0], Value(foundation::Data{7, 8}));
}

TEST_F(ScriptFixture, EffectAssetsBecomeEffectObjects) {
  foundation::Ref<FluxelTree> tree = FluxelTree::create();
  tree->setName("Embedded");
  // Replaces the bytes at zero-based index 1, which scripts reach as asset 2.
  node.assets[1] = Value(tree);
  EXPECT_EQ(run("var e = interface.getAsset(2); return [e.name, e.nodeCount, e.isShaderizable, typeof e.asShader()];"),
            Value(Array{"Embedded", double(tree->allNodes().size()), true, "undefined"}));
  EXPECT_EQ(run("return interface.setAsset(1, interface.getAsset(2));"), Value(true));
  auto* copy = node.assets[0].asObject<FluxelTree>();
  ASSERT_TRUE(copy);
  // Storing an effect object makes a new tree with the same name, so the two assets do not share
  // one tree.
  EXPECT_NE(copy, tree.get());
  EXPECT_EQ(copy->name(), "Embedded");
}

TEST_F(ScriptFixture, TemporarySurfacesOnlyInARunAndWithinTheBudget) {
  EXPECT_EQ(run("return typeof interface.getTempSurface(10, 10);"), Value("undefined"));
  node.inRun = true;
  // Sides that are too large, negative or missing fall back to the default 32 x 24. Fractions are
  // rounded: 16.4 x 8.6 becomes 16 x 9.
  const EdgeCase sizes[] = {
      {"var s = interface.getTempSurface(100000, 10); return [s.width, s.height];", Value(Array{32.0, 24.0})},
      {"var s = interface.getTempSurface(-1, 10); return [s.width, s.height];", Value(Array{32.0, 24.0})},
      {"var s = interface.getTempSurface(640); return [s.width, s.height];", Value(Array{32.0, 24.0})},
      {"var s = interface.getTempSurface(16.4, 8.6); return [s.width, s.height];", Value(Array{16.0, 9.0})},
  };
  for (const EdgeCase& c : sizes) EXPECT_EQ(run(c.script), c.expected) << c.script;
  // The proxy turned 100000 into 0 before asking, and the fake then chose its default size.
  EXPECT_EQ(node.requested[0].width, 0);
  // 99999 on a side is clamped to the largest texture side before the pool is asked.
  node.defaultSize = {1, 1};
  foundation::LogCapture log;
  // The four rows above already used four surfaces of the same budget, so that many fewer are
  // left. The 20 attempts must exceed the remainder, or no refusal would be logged.
  EXPECT_EQ(run("var got = 0; for (var i = 0; i < 20; ++i) if (interface.getTempSurface(2, 2)) ++got; return got;"),
            Value(double(FluxelScriptRenderBudget::kMaximumSurfaces - 4)));
  EXPECT_TRUE(log.contains("** js getTempSurface()"));
}

// 99999 is still accepted and cut to the largest side, unlike the 100000 in the test above, which
// counts as no size at all. The height of 3 passes unchanged.
TEST(SurfaceSides, AreClampedToTheLargestTexture) {
  FakeScriptNode node;
  node.inRun = true;
  orvscript::OVJSContainer container("clamp");
  auto proxy = foundation::Ref<OVJSBridge_CapsuleNode>::adopt(new OVJSBridge_CapsuleNode(container.jsContextRef(), &node));
  ASSERT_TRUE(container.setScriptForKeyParameterNames("return typeof i.getTempSurface(99999, 3);", "k", {"i"}));
  // The fake pool cannot make a surface that large; what matters is the size it was asked for.
  container.executeScriptForKeyWithParametersResultPtr("k", {Value(proxy)}, nullptr);
  ASSERT_EQ(node.requested.size(), 1u);
  EXPECT_EQ(node.requested[0].width, OVJSBridge_CapsuleNode::kMaximumSurfaceSide);
  EXPECT_EQ(node.requested[0].height, 3);
  for (auto& s : node.lent) s->invalidate();
  proxy->invalidate();
}

// params is undefined until it is set. Of the three entries only the slider and the colour picker
// come back; 'Other' is dropped.
TEST_F(ScriptFixture, RendererParamsKeepSlidersAndColourPickers) {
  auto renderer = foundation::Ref<OVJSBridge_CascorRenderer>::adopt(
      new OVJSBridge_CascorRenderer(FluxelKRMultipassRender::createWithSurfacePool(nullptr), FluxelTree::create(),
                                    container.jsContextRef(), &node));
  EXPECT_EQ(run("var before = typeof r.params; r.params = {'Slider 1': 0.5, 'Other': 3, 'Color Picker 2': [1, 0, 0, 1]};"
                "return [before, r.params];",
                {Value(renderer)}, {"r"}),
            Value(Array{"undefined", foundation::Dictionary{{"Slider 1", 0.5}, {"Color Picker 2", Array{1.0, 0.0, 0.0, 1.0}}}}));
  // The renderer was made with the container's context and a pointer to the node, so it is
  // invalidated while both still exist.
  renderer->invalidate();
}

// Arrays of three or four numbers, a dictionary with r, g, b and a, and a colour object are
// accepted. An array with a text element and a colour name give no colour.
TEST(RendererColours, ColourPickerEntriesInEveryForm) {
  orvscript::OVJSContainer container("colours");
  auto color = foundation::Ref<orvkit::OVJSBridge_Color>::adopt(
      new orvkit::OVJSBridge_Color(KRRGBA{0.1, 0.2, 0.3, 0.4}, container.jsContextRef(), nullptr));
  struct Row {
    Value value;
    std::optional<KRRGBA> expected;
  };
  const Row rows[] = {
      {Value(Array{1, 0.5, 0, 1}), KRRGBA{1, 0.5, 0, 1}},
      {Value(Array{1, 0.5, 0}), KRRGBA{1, 0.5, 0, 1}},
      {Value(foundation::Dictionary{{"r", 0}, {"g", 1}, {"b", 0}, {"a", 0.5}}), KRRGBA{0, 1, 0, 0.5}},
      {Value(color), KRRGBA{0.1, 0.2, 0.3, 0.4}},
      {Value(Array{1, "x", 0}), std::nullopt},
      {Value("red"), std::nullopt},
  };
  for (const Row& row : rows) {
    std::optional<KRRGBA> got = OVJSBridge_CascorRenderer::colorFromParamValue(row.value);
    // An ASSERT ends the test on a mismatch, so the expected colour below is read only when it is
    // there.
    ASSERT_EQ(got.has_value(), row.expected.has_value()) << row.value.description();
    if (got) {
      EXPECT_EQ(got->r, row.expected->r);
      // The row with three numbers must come out with alpha 1, although it does not give one.
      EXPECT_EQ(got->a, row.expected->a);
    }
  }
}

// The renderer gets no tree. The call must log this and return undefined; an exception would make
// run report a failure.
TEST_F(ScriptFixture, RenderInSurfaceWithoutATreeLogs) {
  auto renderer = foundation::Ref<OVJSBridge_CascorRenderer>::adopt(
      new OVJSBridge_CascorRenderer(FluxelKRMultipassRender::createWithSurfacePool(nullptr), nullptr,
                                    container.jsContextRef(), &node));
  foundation::LogCapture log;
  EXPECT_EQ(run("return typeof r.renderInSurface({});", {Value(renderer)}, {"r"}), Value("undefined"));
  EXPECT_TRUE(log.contains("no tree was set for this renderer"));
  renderer->invalidate();
}

TEST(NodeProxy, AnOwnerOfAnotherKindIsLogged) {
  orvscript::OVJSContainer container("owner");
  // The warning is written while the proxy is being constructed, so the capture has to start
  // first.
  foundation::LogCapture log;
  // A plain object stands in as an owner that is not a scripted node. The local reference keeps it
  // alive for the pointer passed to the proxy.
  auto other = foundation::make<foundation::Object>();
  auto proxy = foundation::Ref<OVJSBridge_CascorNode>::adopt(new OVJSBridge_CascorNode(container.jsContextRef(), other.get()));
  EXPECT_TRUE(log.contains("** OVJSBridge_CascorNode: warning - owner node is not expected kind ("));
}

}  // namespace
