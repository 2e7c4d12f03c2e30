// The render engine on the real GL implementation (Mesa through EGL): pixels
// read back and compared with the arithmetic of the tree.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/FluxelKRMultipassRender.h"
#include "engine/FluxelMultipassSourceNode.h"
#include "engine/FluxelMultipassTree.h"
#include "engine/FluxelRenderKeys.h"
#include "engine/FluxelShaderParameters.h"
#include "engine/FluxelTextureSourceNode.h"
#include "engine/FluxelViewerServices.h"
#include "platform/foundation/Log.h"
#include "platform/orvkit/OVXRenderContext.h"
#include "platform/orvkit/OVXSurfacePool.h"
#include "tests/engine/render/RenderTestNodes.h"
#include "tests/kiron/KironTestSupport.h"

using foundation::Ref;
using kirontest::Pixels;
using rendertest::ConstColorNode;
using rendertest::PixelOpNode;
using rendertest::TestBufferedNode;
using rendertest::TestTextureProviderNode;

namespace {

// Eight pixels are enough to compare the arithmetic, and unequal sides expose a mix-up of width
// and height.
constexpr int kW = 4, kH = 2;

// Keeps what arrives in two parallel lists, so deliveries[i] belongs to the node with tags[i]. The
// tag is stored instead of the pointer, which leaves the record usable after the node is gone.
class RecordingDelegate : public FluxelSideBusDelegate {
 public:
  void rendererDidReceiveSideBusDataForNode(FluxelKRMultipassRender*, const foundation::Dictionary& data,
                                            FluxelNode* node) override {
    deliveries.push_back(data);
    tags.push_back(node->tag());
  }
  std::vector<foundation::Dictionary> deliveries;
  std::vector<int64_t> tags;
};

class RenderEngineTest : public kirontest::GPUTest {
 protected:
  void SetUp() override {
    GPUTest::SetUp();
    // Pixel 3, for example, is (0.3, 0.15, 0.5, 1). No two pixels are alike, so a flipped or
    // shifted picture fails the comparison.
    for (int i = 0; i < kW * kH; ++i) input.insert(input.end(), {0.1f * i, 0.05f * i, 0.8f - 0.1f * i, 1.0f});
    inputTexture = kirontest::makeFloatTexture(kW, kH, input);
    context = foundation::make<orvkit::OVXRenderContext>();
    context->setKRTextureForIndex(inputTexture, 0);
    KRError err{};
    // A float surface holds results above 1 without clamping, which the shared-pass test needs
    // when it scales alpha to 1.5.
    surface = KRSurfaceCreate(kW, kH, kKRPixelFormat_RGBAFloat, &err);
    ASSERT_TRUE(surface);
    tree = FluxelTree::create();
    engine = FluxelKRMultipassRender::createWithSurfacePool(nullptr);
  }
  void TearDown() override {
    // The engine and the tree go first, then the surface and the context that refers to the input
    // texture, then the texture. The base class comes last, so the GPU objects are released while
    // its setup is still in place.
    engine.reset();
    tree.reset();
    KRSurfaceRelease(surface);
    context.reset();
    KRTextureRelease(inputTexture);
    GPUTest::TearDown();
  }

  // Looks at whichever tree is current, so tests that replace the tree get the new input. It needs
  // a tree from create(), not create(false).
  FluxelNode* source() { return tree->allNodes().front().get(); }
  bool render(FluxelSideBusDelegate* delegate = nullptr) {
    return engine->krRenderTreeInSurfaceOutputRectRenderContextSideBusDelegate(tree.get(), surface,
                                                                               KRMakeRect(0, 0, kW, kH), context.get(),
                                                                               delegate);
  }
  // Every output pixel against f(input pixel).
  void expectPixels(const std::function<std::array<float, 4>(const float*)>& f, float tolerance = 1e-4f) {
    const Pixels out = kirontest::readSurface(surface);
    for (int i = 0; i < kW * kH; ++i) {
      // Wants come from the input values kept on the CPU, four floats to a pixel, so the expected
      // picture does not depend on any GPU result.
      const std::array<float, 4> want = f(&input[size_t(i) * 4]);
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(out[size_t(i) * 4 + c], want[c], tolerance) << "pixel " << i << " channel " << c;
    }
  }

  Pixels input;
  KRTextureRef inputTexture = nullptr;
  Ref<orvkit::OVXRenderContext> context;
  KRSurfaceRef surface = nullptr;
  Ref<FluxelTree> tree;
  Ref<FluxelKRMultipassRender> engine;
};

// Alpha is treated like the colour channels: with k = 0.5 and offset 0.25 an opaque pixel ends
// with alpha 0.75.
std::array<float, 4> scaled(const float* p, float k, float offset = 0) {
  return {p[0] * k + offset, p[1] * k + offset, p[2] * k + offset, p[3] * k + offset};
}

}  // namespace

TEST_F(RenderEngineTest, SinglePassTreeDrawsItsProgramAndCompilesItOncePerRevision) {
  auto scale = PixelOpNode::make("MUL", 1, 0.5);
  link(source(), scale.get());
  rendertest::finish(tree.get(), {scale.get()}, scale.get());
  ASSERT_TRUE(render());
  // No plan means the tree was drawn directly as a single program.
  EXPECT_FALSE(engine->currentPlan());
  expectPixels([](const float* p) { return scaled(p, 0.5f); });
  ASSERT_TRUE(render());
  // Two renders of an unchanged tree cost one compile. A new revision and a forced render each
  // invalidate the program, so the count goes on to 2 and then 3.
  EXPECT_EQ(engine->singlePassCompileCount(), 1u);
  tree->incrementRevisionID();
  ASSERT_TRUE(render());
  EXPECT_EQ(engine->singlePassCompileCount(), 2u);
  engine->forceRenderOnNext();
  ASSERT_TRUE(render());
  EXPECT_EQ(engine->singlePassCompileCount(), 3u);
  EXPECT_EQ(engine->lastRenderingError(), 0);
}

TEST_F(RenderEngineTest, RejectedProgramIsARenderErrorAndIsNotCompiledAgain) {
  // The opcode does not exist in the program language, so the text is generated as usual and fails
  // when the shader is made.
  auto bad = PixelOpNode::make("BAD", 1);
  link(source(), bad.get());
  rendertest::finish(tree.get(), {bad.get()}, bad.get());
  foundation::LogCapture log;
  EXPECT_FALSE(render());
  EXPECT_EQ(engine->lastRenderingError(), kFluxelRenderError_ProgramRejected);
  EXPECT_TRUE(log.contains("** -[FluxelKRMultipassRender _renderSinglePassTree:] failed to create shader: error "));
  EXPECT_FALSE(render());
  // The failed attempt counts as the one compile. The second render must still answer no, but from
  // the remembered failure, or a broken tree would be compiled again on each frame.
  EXPECT_EQ(engine->singlePassCompileCount(), 1u);
}

TEST_F(RenderEngineTest, InvalidArgumentsAnswerNoAtOnce) {
  rendertest::finish(tree.get(), {}, source());
  // The width is positive but far below a pixel; such a rectangle is refused like an empty one.
  EXPECT_FALSE(engine->krRenderTreeInSurfaceOutputRectRenderContextSideBusDelegate(
      tree.get(), surface, KRMakeRect(0, 0, 0.0005, kH), context.get(), nullptr));
  EXPECT_FALSE(engine->krRenderTreeInSurfaceOutputRectRenderContextSideBusDelegate(
      tree.get(), nullptr, KRMakeRect(0, 0, kW, kH), context.get(), nullptr));
  EXPECT_FALSE(engine->krRenderTreeInSurfaceOutputRectRenderContextSideBusDelegate(
      nullptr, surface, KRMakeRect(0, 0, kW, kH), context.get(), nullptr));
  // Without a connected root there is nothing to draw, although the tree and its node still exist.
  tree->disconnectInputAtIndex(0);
  EXPECT_FALSE(render());
  // The refusals above have to come before a program is made.
  EXPECT_EQ(engine->singlePassCompileCount(), 0u);
}

TEST_F(RenderEngineTest, BufferedPassFeedsAProgramPassAndThePlanIsKept) {
  auto buffered = TestBufferedNode::make("gain", 0.5);
  auto offset = PixelOpNode::make("ADD", 1, 0.25);
  link(source(), buffered.get());
  link(buffered.get(), offset.get());
  rendertest::finish(tree.get(), {buffered.get(), offset.get()}, offset.get());
  ASSERT_TRUE(render());
  // Red of pixel 3, for example, goes from 0.3 to 0.3 * 0.5 + 0.25 = 0.4.
  expectPixels([](const float* p) { return scaled(p, 0.5f, 0.25f); });
  Ref<FluxelMultipassTree> plan(engine->currentPlan());  // held: a new plan cannot take its address
  ASSERT_TRUE(plan);
  KRShaderRef shader = plan->cachedShader();
  ASSERT_TRUE(render());
  EXPECT_EQ(engine->currentPlan(), plan.get());
  EXPECT_EQ(plan->cachedShader(), shader);
  // Keeping the plan saves planning and compiling, not drawing: the buffered node renders anew in
  // both calls, since the images may have changed while the tree has not.
  EXPECT_EQ(buffered->probe->renders, 2);
  ASSERT_FALSE(buffered->probe->inputTextures.empty());
  EXPECT_EQ(buffered->probe->inputTextures[0], inputTexture);  // the host image, found upstream
  EXPECT_DOUBLE_EQ(buffered->probe->lastSubsampling, 1.0);
  // The plan belongs to one revision of the tree, so a new revision must replace it.
  tree->incrementRevisionID();
  ASSERT_TRUE(render());
  EXPECT_NE(engine->currentPlan(), plan.get());
}

TEST_F(RenderEngineTest, SharedPassIsRenderedOnceForBothConsumers) {
  auto x = PixelOpNode::make("MUL", 1, 0.5);
  auto b1 = TestBufferedNode::make("b1", 1.0);
  auto b2 = TestBufferedNode::make("b2", 2.0);
  auto add = PixelOpNode::make("ADD", 2);
  link(source(), x.get());
  link(x.get(), b1.get());
  link(x.get(), b2.get());
  link(b1.get(), add.get(), 0);
  link(b2.get(), add.get(), 1);
  rendertest::finish(tree.get(), {x.get(), b1.get(), b2.get(), add.get()}, add.get());
  ASSERT_TRUE(render());
  // X gives 0.5 of the input; B1 passes that on, B2 doubles it to 1.0, and the sum is 1.5.
  expectPixels([](const float* p) { return scaled(p, 1.5f); });
  ASSERT_EQ(b1->probe->inputTextures.size(), 1u);
  ASSERT_EQ(b2->probe->inputTextures.size(), 1u);
  // Both nodes receive the same texture, and it is not the host image: X was drawn into a surface
  // of its own and the result handed to both.
  EXPECT_EQ(b1->probe->inputTextures[0], b2->probe->inputTextures[0]);
  EXPECT_NE(b1->probe->inputTextures[0], inputTexture);
}

TEST_F(RenderEngineTest, ConstantPassIsEvaluatedOnTheCPU) {
  auto colour = ConstColorNode::make({0.2, 0.4, 0.6, 1.0});
  auto buffered = TestBufferedNode::make("gain", 0.5);
  link(colour.get(), buffered.get());
  rendertest::finish(tree.get(), {colour.get(), buffered.get()}, buffered.get());
  ASSERT_TRUE(render());
  // The buffered node gets the colour as a value instead of a texture, so no surface is spent on a
  // pass that is the same at every pixel.
  EXPECT_TRUE(buffered->probe->lastInputWasConstant);
  EXPECT_NEAR(buffered->probe->lastConstant.g, 0.4, 1e-6);
  // Half of the constant colour, whatever the input pixel is.
  expectPixels([](const float*) { return std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.5f}; });
}

TEST_F(RenderEngineTest, ConstantOnAParameterRendersInsideTheBufferedPass) {
  // The node's own gain is 1.0, so a result scaled by 0.25 can come from nowhere but the connected
  // number.
  auto buffered = TestBufferedNode::make("gain", 1.0);
  auto number = rendertest::NumberNode::make(0.25f);
  link(source(), buffered.get());
  ASSERT_TRUE(buffered->connectParameterAtIndexToNodeOutputIndex(0, number.get(), 0));
  rendertest::finish(tree.get(), {buffered.get(), number.get()}, buffered.get());
  ASSERT_TRUE(render());
  expectPixels([](const float* p) { return scaled(p, 0.25f); });
}

TEST_F(RenderEngineTest, ChangedClosureColourRemakesTheProgramThatHoldsIt) {
  // The pass is put together by hand to reach the source node directly, without the planner. The
  // node is added before it is connected to the root, and the units are assigned before the
  // program is asked for.
  Ref<FluxelMultipassTree> constant = FluxelMultipassTree::create();
  auto colour = ConstColorNode::make({1, 0, 0, 1});
  constant->addNode(colour.get());
  constant->connectInputAtIndexToNodeOutputIndex(0, colour.get(), 0);
  Ref<FluxelMultipassTree> pass = FluxelMultipassTree::create();
  auto source = FluxelMultipassSourceNode::create("subtree source node", pass.get(), constant.get());
  pass->addNode(source.get());
  pass->connectInputAtIndexToNodeOutputIndex(0, source.get(), 0);
  pass->reassignTexUnits();
  source->setRGBAValue({0.5, 0, 0, 1});
  KRShaderRef first = KRShaderRetain(pass->cachedShader());  // held: its address stays taken
  ASSERT_TRUE(first);
  // Setting the same colour again keeps the shader; a different one must discard it, because the
  // colour is part of the program text and not a parameter passed at draw time.
  source->setRGBAValue({0.5, 0, 0, 1});
  EXPECT_EQ(pass->cachedShader(), first);
  source->setRGBAValue({0.75, 0, 0, 1});
  EXPECT_NE(pass->cachedShader(), first);
  EXPECT_NE(pass->arbFragProgRepresentation().find("0.750000"), std::string::npos);
  KRShaderRelease(first);
}

TEST_F(RenderEngineTest, PassResultOnAParameterReachesTheNodeByItsInputIndex) {
  auto x = PixelOpNode::make("MUL", 1, 0.5);
  auto buffered = TestBufferedNode::make("gain", 1.0);
  link(source(), x.get());
  link(source(), buffered.get());
  // X computes from the image, so unlike a plain number it cannot stay beside the buffered node:
  // it is drawn as a pass, and its texture arrives under the parameter's index.
  ASSERT_TRUE(buffered->connectParameterAtIndexToNodeOutputIndex(0, x.get(), 0));
  rendertest::finish(tree.get(), {x.get(), buffered.get()}, buffered.get());
  ASSERT_TRUE(render());
  EXPECT_TRUE(buffered->probe->lastParamTexture);
  EXPECT_NE(buffered->probe->lastParamTexture, inputTexture);
  ASSERT_FALSE(buffered->probe->inputTextures.empty());
  // The plain input must still find the host image; mixing up the two indices would swap the
  // textures.
  EXPECT_EQ(buffered->probe->inputTextures[0], inputTexture);
}

TEST_F(RenderEngineTest, TextureProvidersHandOverTheirTexture) {
  for (bool atRoot : {true, false}) {
    tree = FluxelTree::create();
    // The engine outlives the replaced tree, and the new one may carry the same revision as the
    // last. Forcing the render keeps the program of the previous round from being used again.
    engine->forceRenderOnNext();
    auto provider = TestTextureProviderNode::make("texture");
    provider->probe->texture = inputTexture;
    auto scale = PixelOpNode::make("MUL", 1, 0.5);
    link(provider.get(), scale.get());
    // At the root the provider's texture is the final picture and appears unscaled. Below the
    // scale it is an input to a program and comes out at half strength.
    if (atRoot) rendertest::finish(tree.get(), {provider.get()}, provider.get());
    else rendertest::finish(tree.get(), {provider.get(), scale.get()}, scale.get());
    ASSERT_TRUE(render());
    expectPixels([atRoot](const float* p) { return scaled(p, atRoot ? 1.0f : 0.5f); });
    // One render asks the provider once, also when its texture feeds another node.
    EXPECT_EQ(provider->probe->requests, 1);
    const foundation::Value* extent = provider->probe->lastRenderInfo.find("projectExtent");
    ASSERT_TRUE(extent && extent->isDictionary());
    EXPECT_EQ(extent->dictionary()["width"].doubleValue(), double(kW));
  }
}

TEST_F(RenderEngineTest, TooManyTextureUnitsIsAPlanningError) {
  tree = FluxelTree::create(false);
  auto sum = PixelOpNode::make("ADD", 8);
  std::vector<Ref<FluxelNode>> keep;
  // Seven images hold units 0 to 6, and the buffered result on the eighth input finds none free.
  for (int i = 0; i < 7; ++i) {
    keep.push_back(FluxelTextureSourceNode::createWithTextureUnit("img", i + 1));
    tree->addNode(keep.back().get());
    link(keep.back().get(), sum.get(), i);
  }
  auto image = FluxelTextureSourceNode::createWithTextureUnit("img", 1);
  auto buffered = TestBufferedNode::make("b");
  link(image.get(), buffered.get());
  link(buffered.get(), sum.get(), 7);
  rendertest::finish(tree.get(), {image.get(), buffered.get(), sum.get()}, sum.get());
  foundation::LogCapture log;
  EXPECT_FALSE(render());
  // The planner's own code 2 goes to the log, while the caller sees the render error that stands
  // for it.
  EXPECT_EQ(engine->lastRenderingError(), kFluxelRenderError_TextureUnits);
  EXPECT_TRUE(log.contains("*** error creating multipass tree: 2"));
}

TEST_F(RenderEngineTest, SideBusDataGoesToTheDelegateOnlyUnderOfferedKeys) {
  struct Case {
    const char* key;
    bool watched;
    bool delivered;
  } cases[] = {
      {"sideBusMonitoringData", true, true},
      {"sideBusMonitoringData", false, false},
      {"scriptReturn", false, true},
      {"someOtherKey", true, false},
  };
  // The monitoring key is offered just for the node whose tag the context names; scriptReturn is
  // offered without that. A key outside the offer is dropped and logged, even for a watched node.
  for (const Case& c : cases) {
    tree = FluxelTree::create();
    engine->forceRenderOnNext();
    auto buffered = TestBufferedNode::make("watched", 1.0);
    buffered->probe->publishUnder = {c.key};
    link(source(), buffered.get());
    rendertest::finish(tree.get(), {buffered.get()}, buffered.get());
    // The context is shared by the rounds, so the unwatched ones must write an empty value to
    // clear the tag set before.
    context->setObjectForProperty(c.watched ? foundation::Value(buffered->tag()) : foundation::Value(),
                                  kFluxelRenderProperty_SideBusMonitoredNodeTag);
    RecordingDelegate delegate;
    foundation::LogCapture log;
    // A refused key does not fail the render.
    ASSERT_TRUE(render(&delegate)) << c.key;
    ASSERT_EQ(delegate.deliveries.size(), c.delivered ? 1u : 0u) << c.key << " watched " << c.watched;
    if (c.delivered) {
      EXPECT_TRUE(delegate.deliveries[0].contains(c.key));
      EXPECT_EQ(delegate.tags[0], buffered->tag());
    } else {
      EXPECT_TRUE(log.contains(std::string("** -[FluxelKRSurfaceRequester setRenderSideBusObject:forKey:]: invalid key: ") +
                               c.key));
    }
    // A watched node is offered both keys, another one scriptReturn alone.
    const size_t offered = c.watched ? 2u : 1u;
    EXPECT_EQ(buffered->probe->lastAcceptedKeys.size(), offered);
  }
}

TEST(ShaderParameters, PackActiveSlidersAndPickersInPrologueOrder) {
  Ref<FluxelTree> tree = FluxelTree::create();
  tree->activateSlider(2);
  tree->activateSlider(3);
  tree->activateColorPicker(4);
  Ref<orvkit::OVXRenderContext> context = foundation::make<orvkit::OVXRenderContext>();
  context->setDoubleValueForParameterNamed(0.25, "Slider 2");
  context->setDoubleValueForParameterNamed(NAN, "Slider 3");
  context->setDoubleValueForParameterNamed(9.0, "Slider 1");  // inactive slot: not packed
  context->setRGBAValueForParameterNamed({1, 0.5, 0.25, 1}, "Color Picker 4");
  FluxelShaderParameters::Entries entries;
  // Entry 0 holds width, height and their reciprocals: 1 / 200 for the width, and 0 for the zero
  // height instead of a division by zero. Sliders follow, four to an entry, then the pickers.
  // Sliders 2 and 3 share entry 1 as 0.25 and 0, since NaN is replaced by 0.
  const int32_t count = FluxelShaderParameters::fill(entries, *tree, context.get(), KRMakeRect(0, 0, 200, 0));
  ASSERT_EQ(count, 3);
  EXPECT_EQ(entries[0], (std::array<double, 4>{200, 0, 1.0 / 200, 0}));
  EXPECT_EQ(entries[1], (std::array<double, 4>{0.25, 0, 0, 0}));
  EXPECT_EQ(entries[2], (std::array<double, 4>{1, 0.5, 0.25, 1}));
  // Seven active sliders, 2 to 8, now fill two entries; with the size and the picker that makes 4.
  // The count must follow the tree and not the context, because the program declares its
  // parameters from the active slots even when no values are supplied.
  for (int32_t slot = 4; slot <= 8; ++slot) tree->activateSlider(slot);
  EXPECT_EQ(FluxelShaderParameters::fill(entries, *tree, nullptr, KRMakeRect(0, 0, 1, 1)), 4);
}
