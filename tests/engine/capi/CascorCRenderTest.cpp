// The render call on Mesa: inputs, sliders and colours reach the program, and
// the renderer plans anew only for another tree.
#include <gtest/gtest.h>

#include "CascorCTestSupport.h"
#include "engine/FluxelKRMultipassRender.h"
#include "tests/engine/render/RenderTestNodes.h"
#include "tests/kiron/KironTestSupport.h"

using namespace capitest;

namespace {

// Each test gets its own renderer, texture and surface, so compile counts and pixels from one test
// can't leak into the next.
class CascorCRender : public ::testing::Test {
 protected:
  void SetUp() override {
    CascorSetupRenderEnvWithNativeObject(nullptr);
    renderer_ = CascorRendererCreate();
    // Two RGBA texels, (0.5, 0.25, 1, 1) and (0.2, 0.4, 0.6, 0.8). Pixels read back in the same
    // order, so out[4] is the red of the second texel.
    texture_ = kirontest::makeFloatTexture(2, 1, {0.5f, 0.25f, 1.0f, 1.0f, 0.2f, 0.4f, 0.6f, 0.8f});
    Record record;
    surface_ = KRSurfaceCreate(2, 1, kKRPixelFormat_RGBAFloat, &record);
    // A fatal failure here skips the test body, though gtest still calls TearDown.
    ASSERT_NE(surface_, nullptr) << record.description();
  }
  void TearDown() override {
    KRSurfaceRelease(surface_);
    KRTextureRelease(texture_);
    CascorRendererRelease(renderer_);
  }

  // Renders and answers the destination's pixels.
  kirontest::Pixels render(CascorEffectRef effect, std::vector<double> sliders = {}, std::vector<KRRGBA> colors = {},
                           int64_t textureCount = 1) {
    // At least one entry is made, even for a count of 0, and a count of 9 gets nine real entries,
    // so the call is never told of more textures than the array holds.
    std::vector<KRTextureRef> textures(size_t(std::max<int64_t>(textureCount, 1)), texture_);
    Record record;
    // ASSERT can't be used in a function that returns a value, so a failed render is reported and
    // the surface is still read.
    EXPECT_TRUE(CascorRendererRenderEffectWithInputArrays(renderer_, effect, surface_, textures.data(), textureCount,
                                                          sliders.data(), int64_t(sliders.size()), colors.data(),
                                                          int64_t(colors.size()), &record))
        << record.description();
    return kirontest::readSurface(surface_);
  }

  // image * <host value node>, as an effect handle.
  CascorEffectRef imageTimes(const char* valueNode, const char* op = "Multiply") {
    // The local reference ends on return, so the handle must hold its own reference to the tree.
    auto tree = FluxelTree::create();
    FluxelNode* source = tree->allNodes()[0].get();
    FluxelNode* value = addNode(*tree, valueNode);
    FluxelNode* node = addNode(*tree, op);
    // The image goes to input 0 and the value to input 1; the operator then feeds the tree's own
    // input. The tree is told of the change once, after all the wiring.
    node->connectInputAtIndexToNodeOutputIndex(0, source, 0);
    node->connectInputAtIndexToNodeOutputIndex(1, value, 0);
    tree->connectInputAtIndexToNodeOutputIndex(0, node, 0);
    tree->connectionsWereModified();
    return CascorEffectCreateWithFluxelTree(tree.get());
  }

  int compiles() const { return int(renderer_->renderer->singlePassCompileCount()); }

  CascorRendererRef renderer_ = nullptr;
  KRTextureRef texture_ = nullptr;
  KRSurfaceRef surface_ = nullptr;
};

TEST_F(CascorCRender, DefaultEffectCopiesTheSourceImage) {
  CascorEffectRef e = CascorEffectCreateDefault();
  kirontest::Pixels out = render(e);
  EXPECT_FLOAT_EQ(out[0], 0.5f);
  EXPECT_FLOAT_EQ(out[1], 0.25f);
  // Index 6 is 4 + 2, the blue of the second texel, so both pixels are covered.
  EXPECT_FLOAT_EQ(out[6], 0.6f);
  CascorEffectRelease(e);
}

TEST_F(CascorCRender, SliderValuesReachTheProgram) {
  CascorEffectRef e = imageTimes("Slider");
  kirontest::Pixels out = render(e, {0.5});
  // Red is 0.5 * 0.5 = 0.25 and blue is 1.0 * 0.5 = 0.5.
  EXPECT_NEAR(out[0], 0.25, 1e-6);
  EXPECT_NEAR(out[2], 0.5, 1e-6);
  // Nine sliders are cut to eight, and a missing array with a count is no array.
  out = render(e, {2, 0, 0, 0, 0, 0, 0, 0, 0});
  // The first slider, 2, still arrives when the list is too long: 0.5 * 2 = 1.0.
  EXPECT_NEAR(out[0], 1.0, 1e-6);
  Record record;
  EXPECT_TRUE(CascorRendererRenderEffectWithInputArrays(renderer_, e, surface_, &texture_, 1, nullptr, 5, nullptr, 3,
                                                        &record));
  CascorEffectRelease(e);
}

TEST_F(CascorCRender, ColorsReachTheProgram) {
  CascorEffectRef e = imageTimes("Color Picker", "Add");
  // Only the first colour has non-zero parts. Added to the first texel it gives 0.5 + 0.25, 0.25 +
  // 0.5 and 1.0 + 0.
  kirontest::Pixels out = render(e, {}, {KRRGBA{0.25, 0.5, 0, 0}, {}, {}, {}, {}});
  EXPECT_NEAR(out[0], 0.75, 1e-6);
  EXPECT_NEAR(out[1], 0.75, 1e-6);
  EXPECT_NEAR(out[2], 1.0, 1e-6);
  CascorEffectRelease(e);
}

TEST_F(CascorCRender, PlansAnewOnlyForAnotherTree) {
  CascorEffectRef a = CascorEffectCreateDefault();
  // Same content as the first effect but a separate tree, so a new plan for it shows that trees
  // are told apart by identity.
  CascorEffectRef b = CascorEffectCreateDefault();
  render(a);
  // Later counts are compared with this one, taken after the first render, so the test doesn't
  // depend on how many compiles one plan costs at the start.
  int first = compiles();
  render(a);
  EXPECT_EQ(compiles(), first) << "the same tree twice compiles once";
  render(b);
  EXPECT_EQ(compiles(), first + 1);
  render(a);
  // The renderer keeps the plan of the last tree only, so going back to the first one costs
  // another compile.
  EXPECT_EQ(compiles(), first + 2) << "A, B, A plans each time";
  // Nine textures are cut to eight.
  render(a, {}, {}, 9);
  CascorEffectRelease(a);
  CascorEffectRelease(b);
}

TEST_F(CascorCRender, AProgramThatDoesNotCompileIsARenderingError) {
  auto tree = FluxelTree::create();
  // The node is wired like a good one; only its operation name makes the program fail, so the
  // error comes from compiling and not from the argument checks.
  auto bad = rendertest::PixelOpNode::make("BAD", 1);
  tree->addNode(bad.get());
  bad->connectInputAtIndexToNodeOutputIndex(0, tree->allNodes()[0].get(), 0);
  tree->connectInputAtIndexToNodeOutputIndex(0, bad.get(), 0);
  tree->connectionsWereModified();
  CascorEffectRef e = CascorEffectCreateWithFluxelTree(tree.get());
  Record record;
  EXPECT_FALSE(CascorRendererRenderEffectWithInputArrays(renderer_, e, surface_, &texture_, 1, nullptr, 0, nullptr, 0,
                                                         &record));
  EXPECT_EQ(record.err.code, 53100);
  EXPECT_EQ(record.location(), "CascorRendererRenderEffectWithInputArrays");
  EXPECT_EQ(record.description(), "rendering error (3)");
  CascorEffectRelease(e);
}

}  // namespace

// A one-node Invert effect gives a four-instruction program, short enough
// that Mesa once read past the end of the program's parameter storage while
// drawing; many cycles of making, rendering and releasing it stay clean
// (run under AddressSanitizer in the sanitizer build).
TEST_F(CascorCRender, ManyInvertCyclesStayClean) {
  kirontest::Pixels last;
  for (int cycle = 0; cycle < 1000; ++cycle) {
    auto tree = FluxelTree::create();
    FluxelNode* node = addNode(*tree, "Invert");
    node->connectInputAtIndexToNodeOutputIndex(0, tree->allNodes()[0].get(), 0);
    tree->connectInputAtIndexToNodeOutputIndex(0, node, 0);
    tree->connectionsWereModified();
    CascorEffectRef effect = CascorEffectCreateWithFluxelTree(tree.get());
    // Effect and renderer are both made anew in each cycle, so every pass goes through planning,
    // drawing and teardown; only surface and texture are shared.
    CascorRendererRef renderer = CascorRendererCreate();
    Record record;
    ASSERT_TRUE(CascorRendererRenderEffectWithInputArrays(renderer, effect, surface_, &texture_, 1, nullptr, 0, nullptr,
                                                          0, &record))
        << "cycle " << cycle << ": " << record.description();
    CascorRendererRelease(renderer);
    CascorEffectRelease(effect);
    // Pixels are read at cycles 0, 250, 500 and 750 only, which keeps the loop quick.
    if (cycle % 250 == 0) last = kirontest::readSurface(surface_);
  }
  // 1 - 0.5 is 0.5 again, so this value alone can't show the inversion; the next one can, as 1 -
  // 0.2 = 0.8.
  EXPECT_NEAR(last[0], 0.5, 1e-6);
  EXPECT_NEAR(last[4], 0.8, 1e-6);
}
