// Plug-in nodes rendered by the render engine on the real GL implementation
// (Mesa through EGL): the suites the plug-in saw and the pixels it drew.
#include <gtest/gtest.h>

#include <array>

#include "engine/FluxelDocument.h"
#include "engine/FluxelKRFilterPluginNode.h"
#include "engine/FluxelKRMultipassRender.h"
#include "engine/FluxelTree.h"
#include "platform/foundation/Log.h"
#include "platform/orvkit/OVXRenderContext.h"
#include "tests/engine/TestNodes.h"
#include "tests/engine/plugins/PluginTestSupport.h"
#include "tests/kiron/KironTestSupport.h"

using foundation::Ref;
using kirontest::Pixels;

namespace {

// Renders a small tree through the multipass engine and compares both the pixels and the plug-in's
// own record of the call. The fixture makes a 4 by 2 float input texture, a context that offers it
// at index 0, an output surface, and a tree with one plug-in node. Each test first calls build to
// set the mode and wire the tree, then render, and then reads the surface or the probe. The
// document tests swap the tree for a decoded one between those two steps.
constexpr int kW = 4, kH = 2;
// The values are indexes into the node's mode menu, "Fill", "Tint", "Fail", and must follow its
// order.
enum Mode { kFill = 0, kTint = 1, kFail = 2 };

// Owns the host's side of a render. Objects held by Ref are reset in TearDown, while the texture
// and surface are plain handles that it must release by hand.
class FilterPluginRenderTest : public kirontest::GPUTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because the texture and surface made below need the GPU state it
    // prepares.
    GPUTest::SetUp();
    ASSERT_TRUE(plugintest::testPlugin());
    plugintest::probe().reset();
    // Gives each pixel its own colour, so a shifted or flipped image would be noticed. Pixel 7,
    // for example, is (0.7, 0.35, 0.1, 1).
    for (int i = 0; i < kW * kH; ++i) input.insert(input.end(), {0.1f * i, 0.05f * i, 0.8f - 0.1f * i, 1.0f});
    inputTexture = kirontest::makeFloatTexture(kW, kH, input);
    context = foundation::make<orvkit::OVXRenderContext>();
    context->setKRTextureForIndex(inputTexture, 0);
    KRError err{};
    // A float surface keeps results from being rounded to 8-bit steps of about 0.004, which the
    // 1e-4 tolerance of the pixel checks would reject.
    surface = KRSurfaceCreate(kW, kH, kKRPixelFormat_RGBAFloat, &err);
    ASSERT_TRUE(surface);
    tree = FluxelTree::create();
    engine = FluxelKRMultipassRender::createWithSurfacePool(nullptr);
    // The name "tint" is matched later in the logged error text, and init has run by the time this
    // returns.
    node = FluxelKRFilterPluginNode::initWithNameTreePlugin("tint", tree.get(), plugintest::testPlugin());
    ASSERT_TRUE(node);
  }
  void TearDown() override {
    // The engine, node and tree go before the surface, context and texture they worked with, and
    // the base tear-down comes last so that GPU objects are released while its state still exists.
    engine.reset();
    node.reset();
    tree.reset();
    KRSurfaceRelease(surface);
    context.reset();
    KRTextureRelease(inputTexture);
    GPUTest::TearDown();
  }

  // Source -> plug-in node -> root, with the node's mode and bypass switch.
  void build(Mode mode, bool bypass = false) {
    // Indexes 0 and 3 rely on the order in which the plug-in declared its parameters: the mode
    // menu first and the boolean switch last.
    node->parameters()[0]->setIndexOfSelectedItem(mode);
    node->parameters()[3]->setBoolValue(bypass);
    // In a newly created tree the front node is the root, so this hangs the plug-in node under it.
    link(tree->allNodes().front().get(), node.get());
    tree->addNode(node.get());
    // Wires the host's image 0 to the node's first input, "Image". "Matte" is left unconnected on
    // purpose, and the tests check how the plug-in sees that.
    tree->connectInputAtIndexToNodeOutputIndex(0, node.get(), 0);
    // Comes after the wiring, because it tells the tree about connections that have already
    // changed.
    tree->connectionsWereModified();
  }
  bool render() {
    return engine->krRenderTreeInSurfaceOutputRectRenderContextSideBusDelegate(tree.get(), surface,
                                                                               KRMakeRect(0, 0, kW, kH), context.get(),
                                                                               nullptr);
  }
  // Pixels are stored as four floats each, so channel 2 of pixel 5 is at index 22. A failure
  // prints the pixel and channel as "5/2".
  void expectEveryPixel(const std::array<float, 4>& want) {
    const Pixels out = kirontest::readSurface(surface);
    for (int i = 0; i < kW * kH; ++i)
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(out[size_t(i) * 4 + c], want[size_t(c)], 1e-4f) << i << "/" << c;
  }
  static double seen(const char* key) { return plugintest::probe().number(key); }
  static std::string seenText(const char* key) { return plugintest::probe().text(key); }
  static int calls(const char* op) { return plugintest::probe().calls(op); }

  // Kept after the upload because the tint test works out its expected pixels from it.
  Pixels input;
  KRTextureRef inputTexture = nullptr;
  Ref<orvkit::OVXRenderContext> context;
  KRSurfaceRef surface = nullptr;
  Ref<FluxelTree> tree;
  Ref<FluxelKRMultipassRender> engine;
  Ref<FluxelKRFilterPluginNode> node;
};

// Colour (1, 0.5, 0.25, 1) times amount 0.5.
constexpr std::array<float, 4> kFillColor{0.5f, 0.25f, 0.125f, 0.5f};

}  // namespace

// One render covers the whole exchange: the plug-in records its answers under "pre." keys in
// pre-render and "render." keys in render, and the test compares them afterwards. Fill ignores the
// input image, so every pixel has the same value.
TEST_F(FilterPluginRenderTest, RenderFillsTheOutputSurfaceAndThePluginSawEverySlot) {
  build(kFill);
  ASSERT_TRUE(render());
  EXPECT_EQ(calls("prerender,_su_"), 1);
  EXPECT_EQ(calls("render,_su_"), 1);
  expectEveryPixel(kFillColor);

  // Input suite, from pre-render.
  EXPECT_EQ(seen("pre.inputCount"), 2);
  EXPECT_EQ(seen("pre.inputCountAgain"), 2);
  EXPECT_EQ(seenText("pre.input0"), "Image");
  EXPECT_EQ(seenText("pre.input1"), "Matte");
  EXPECT_EQ(seenText("pre.param0"), "Mode");
  // Asking for an input or parameter beyond the last one gives null, which lets a plug-in probe
  // past the end.
  EXPECT_EQ(seen("pre.inputPastEndIsNull"), 1);
  EXPECT_EQ(seen("pre.paramPastEndIsNull"), 1);
  // Just the wired input counts as connected. An unwired input, an unknown name and a parameter's
  // name all answer 0.
  EXPECT_EQ(seen("pre.imageConnected"), 1);
  EXPECT_EQ(seen("pre.matteConnected"), 0);
  EXPECT_EQ(seen("pre.unknownConnected"), 0);
  EXPECT_EQ(seen("pre.amountConnected"), 0);
  EXPECT_EQ(seen("pre.mode"), kFill);
  EXPECT_DOUBLE_EQ(seen("pre.amount"), 0.5);
  // Reading a parameter that does not exist gives zero, for numbers and for colours alike.
  EXPECT_EQ(seen("pre.unknownAmount"), 0);
  EXPECT_EQ(seen("pre.colorGreen"), 0.5);
  EXPECT_EQ(seen("pre.unknownColorIsZero"), 1);
  EXPECT_EQ(seen("pre.ptrIsNull"), 1);
  // Pre-render suite.
  EXPECT_EQ(seen("pre.pool"), 1);
  EXPECT_EQ(seen("pre.maps"), 1);
  EXPECT_EQ(seen("pre.inputSize"), 0);
  EXPECT_EQ(seen("pre.outputPropertiesIsNull"), 1);
  // Render suite: input 0 is the host image, input 1 unconnected, 2 and 3 beyond the inputs.
  EXPECT_EQ(seen("render.outputIndex"), 0);
  EXPECT_EQ(seen("render.outputPropertiesIsNull"), 1);
  EXPECT_EQ(seen("render.pool"), 1);
  EXPECT_EQ(seen("render.transientMap"), 1);
  // A slot offers a texture or a constant, not both: slot 0 has the texture, and slot 2 has a
  // constant in its place. Slot 4 is past the last slot and has neither, so its constant reads as
  // 0.
  EXPECT_EQ(seen("render.constant0"), 0);
  EXPECT_EQ(seen("render.texture0"), 1);
  EXPECT_EQ(seen("render.constant2"), 1);
  EXPECT_EQ(seen("render.texture2"), 0);
  EXPECT_EQ(seen("render.constant3"), 1);
  EXPECT_EQ(seen("render.constant4"), 0);
  EXPECT_EQ(seen("render.texture4"), 0);
  EXPECT_EQ(seen("render.constantRed4"), 0);
  EXPECT_DOUBLE_EQ(seen("render.carriedAmount"), 0.5);  // the persistent map from pre-render to render
}

// Each channel is the input times the fill colour. Pixel 4 is (0.4, 0.2, 0.4, 1), which becomes
// (0.2, 0.05, 0.05, 0.5).
TEST_F(FilterPluginRenderTest, TintMultipliesTheInputTexture) {
  build(kTint);
  ASSERT_TRUE(render());
  const Pixels out = kirontest::readSurface(surface);
  for (int i = 0; i < kW * kH; ++i)
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(out[size_t(i) * 4 + c], input[size_t(i) * 4 + c] * kFillColor[size_t(c)], 1e-4f) << i << "/" << c;
}

// With the switch on, pre-render answers that there is nothing to do. The engine then skips the
// render call but still reports success.
TEST_F(FilterPluginRenderTest, NoOpFromPreRenderSkipsRenderAndLeavesTheSurface) {
  build(kFill, /*bypass=*/true);
  ASSERT_TRUE(render());
  EXPECT_EQ(calls("prerender,_su_"), 1);
  EXPECT_EQ(calls("render,_su_"), 0);
  // The pass surface, new from the engine's pool, is shown as it was made.
  expectEveryPixel({0, 0, 0, 0});
}

// The plug-in draws its fill and then reports failure in two ways: a result code, 77, and errors
// set on the context. Neither stops the render, so the picture is still complete.
TEST_F(FilterPluginRenderTest, ErrorsAreLoggedOnceAndTheRenderCompletes) {
  build(kFail);
  foundation::LogCapture log;
  ASSERT_TRUE(render());
  expectEveryPixel(kFillColor);
  // The lines are counted, not just searched for, because a message logged twice must fail too.
  int operationErrors = 0, contextErrors = 0;
  for (const std::string& line : log.lines()) {
    if (line.find("*** krRender failed for 'tint' (77, render reported failure)") != std::string::npos) ++operationErrors;
    if (line.find("*** render error in KR render: 4242 (failed on purpose)") != std::string::npos) ++contextErrors;
  }
  EXPECT_EQ(operationErrors, 1);
  EXPECT_EQ(contextErrors, 1);
  EXPECT_FALSE(log.contains("4241"));  // replaced by the later error
}

TEST_F(FilterPluginRenderTest, ADocumentReadBackRendersTheSame) {
  build(kFill);
  // Full amount in place of the default 0.5 doubles the expected colour to (1, 0.5, 0.25, 1), so a
  // value lost in the document would show in the pixels.
  node->parameters()[1]->setFloatValue(1.0f);
  const std::string doc = *FluxelDocument::dotCascorXMLDataRepresentation(*tree);
  // From here the engine draws the decoded tree, while the fixture's node still belongs to the old
  // one. The decoded node has not run init, so this also shows that rendering does not depend on
  // it.
  tree = FluxelDocument::treeFromDotCascorXMLData(doc, nullptr, nullptr);
  ASSERT_TRUE(tree);
  ASSERT_TRUE(render());
  expectEveryPixel({1.0f, 0.5f, 0.25f, 1.0f});
}

// Both texts are replaced, since either one alone would still find the plug-in. The node then has
// nothing to call, and the render completes with a transparent result.
TEST_F(FilterPluginRenderTest, ANodeWhosePluginIsMissingRendersTransparent) {
  build(kFill);
  std::string doc = *FluxelDocument::dotCascorXMLDataRepresentation(*tree);
  for (const std::string& text : {std::string(plugintest::kIdentifier), std::string(plugintest::kName)}) {
    const size_t at = doc.find("<string>" + text + "</string>");
    ASSERT_NE(at, std::string::npos);
    // 8 is the length of "<string>", so the text between the tags changes and the tags stay.
    doc.replace(at + 8, text.size(), "gone");
  }
  foundation::LogCapture log;
  tree = FluxelDocument::treeFromDotCascorXMLData(doc, nullptr, nullptr);
  ASSERT_TRUE(tree);
  EXPECT_TRUE(log.contains("can't find plugin 'gone'"));
  // The surface starts with a visible colour, so the zeros expected below prove that the render
  // wrote over it.
  KRSurfaceClear(surface, KRRGBA{0.3, 0.6, 0.9, 1.0});
  ASSERT_TRUE(render());
  expectEveryPixel({0, 0, 0, 0});
  EXPECT_EQ(calls("prerender,_su_"), 0);
}
