// Whole programs of the compositing, generator and keyer nodes rendered on
// the real GL implementation (Mesa through EGL) on small float textures and
// compared with the nodes' formulas: every "Over" blend mode in both forms,
// with fresh and reused output variables, and programs with the numbers
// that zero sizes produce.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "engine/FluxelKRMultipassRender.h"
#include "engine/FluxelTextureSourceNode.h"
#include "nodes/operators/FluxelOpNode_3DKeyer.h"
#include "nodes/operators/FluxelOpNode_Checkerboard.h"
#include "nodes/operators/FluxelOpNode_Composite.h"
#include "nodes/operators/FluxelOpNode_Gradient.h"
#include "nodes/operators/FluxelOpNode_LumaKeyer.h"
#include "nodes/operators/FluxelOpNode_Opacity.h"
#include "platform/orvkit/OVXRenderContext.h"
#include "tests/kiron/KironTestSupport.h"

using foundation::Ref;
using kirontest::Pixels;

namespace {

// Eight pixels, numbered row by row: pixel i has column i % kW.
constexpr int kW = 4, kH = 2, kCount = kW * kH;
using RGBA = std::array<float, 4>;

// Holds the two source images both as arrays and as textures, so that the expected values are
// computed from the same numbers the GPU reads. Everything is made again for each test.
class CompositingRender : public kirontest::GPUTest {
 protected:
  void SetUp() override {
    // The base class goes first here and last in TearDown, so that textures and surface are
    // created and released while its GPU setup is in place.
    GPUTest::SetUp();
    for (int i = 0; i < kCount; ++i) {
      // The alphas run from 0.2 to 0.9 and from 0.3 to 0.65. Their sum is 0.95 at pixel 3 and 1.1
      // at pixel 4, so both the plain and the saturated alpha sum occur. No alpha is 0, so the
      // guard against division by zero is not exercised by these images.
      fg.insert(fg.end(), {0.1f * i, 0.9f - 0.1f * i, 0.5f, 0.2f + 0.1f * i});
      bg.insert(bg.end(), {0.6f, 0.05f * i, 0.95f - 0.1f * i, 0.3f + 0.05f * i});
    }
    textures = {kirontest::makeFloatTexture(kW, kH, fg), kirontest::makeFloatTexture(kW, kH, bg)};
    context = foundation::make<orvkit::OVXRenderContext>();
    for (int u = 0; u < 2; ++u) context->setKRTextureForIndex(textures[size_t(u)], u);
    KRError err{};
    // A float surface keeps results outside 0 to 1. Mode 2 in premultiplied form needs this: green
    // of pixel 0 is 0 - 0.9 = -0.9.
    surface = KRSurfaceCreate(kW, kH, kKRPixelFormat_RGBAFloat, &err);
    // A fatal failure in SetUp skips the test body, so no test renders into a null surface.
    ASSERT_TRUE(surface);
    engine = FluxelKRMultipassRender::createWithSurfacePool(nullptr);
  }
  void TearDown() override {
    engine.reset();
    KRSurfaceRelease(surface);
    context.reset();
    for (KRTextureRef t : textures) KRTextureRelease(t);
    GPUTest::TearDown();
  }

  // Renders `tree` with its root on `root` and compares every pixel.
  void expectRender(FluxelTree& tree, FluxelNode* root, const std::function<RGBA(const float*, const float*, int)>& f,
                    const std::vector<int>& channels = {0, 1, 2, 3}) {
    tree.connectInputAtIndexToNodeOutputIndex(0, root, 0);
    // The graph was just rewired, so the tree is told before the engine asks it for a program.
    tree.connectionsWereModified();
    // A failed assertion leaves this function but not the calling test, which goes on with its
    // next case. The program text is printed because the pixel numbers alone do not show which
    // form was chosen.
    ASSERT_TRUE(engine->krRenderTreeInSurfaceOutputRectRenderContextSideBusDelegate(
        &tree, surface, KRMakeRect(0, 0, kW, kH), context.get(), nullptr))
        << tree.arbFragProgRepresentation();
    const Pixels out = kirontest::readSurface(surface);
    for (int i = 0; i < kCount; ++i) {
      const RGBA want = f(&fg[size_t(i) * 4], &bg[size_t(i) * 4], i);
      // The tolerance of 2e-4 is far below one 8-bit step, about 0.0039, so a pass that drops to 8
      // bits would be noticed.
      for (int c : channels)
        ASSERT_NEAR(out[size_t(i) * 4 + c], want[size_t(c)], 2e-4f)
            << "pixel " << i << " channel " << c << "\n" << tree.arbFragProgRepresentation();
    }
  }

  Pixels fg, bg;
  std::vector<KRTextureRef> textures;
  Ref<orvkit::OVXRenderContext> context;
  KRSurfaceRef surface = nullptr;
  Ref<FluxelKRMultipassRender> engine;
};

// The counterpart of the _SAT suffix in the programs.
float sat(float x) { return std::clamp(x, 0.0f, 1.0f); }

// The "Over" formulas per channel: F foreground colour (straight forms: the
// foreground operand), B background, A the alpha operand.
float blend(int mode, bool premultiplied, float F, float B, float A) {
  const float mix = 1 - A;
  // Same guard as the MAX with 0.0000001 in the program text. It is computed for both forms, but
  // just the premultiplied darken and multiply cases use it, as they must work on the colour
  // before it was multiplied by alpha.
  const float unpremultiplied = F / std::max(A, 1e-7f);
  switch (mode) {
    // In straight form F 0.5, B 0.6 and A 0.4 give 0.2 + 0.36 = 0.56. The premultiplied form takes
    // 0.2 as F and reaches the same 0.56 without multiplying by A again.
    case 0: return premultiplied ? sat(1 - A) * B + F : A * F + mix * B;
    case 1: return premultiplied ? F + B : F * A + B;
    case 2: return premultiplied ? B - F : B - F * A;
    case 3: return premultiplied ? std::max(F, B) : A * std::max(F, B) + mix * B;
    case 4: return premultiplied ? A * std::min(unpremultiplied, B) + mix * B : A * std::min(F, B) + mix * B;
    // The complements are clamped one by one, as in the program, so colours above 1 cannot turn a
    // factor negative. In premultiplied form F 0.5 and B 0.6 give 1 - 0.4 * 0.5 = 0.8.
    case 5: return premultiplied ? 1 - sat(1 - B) * sat(1 - F) : 1 - sat(1 - B) * sat(1 - sat(F * A));
    case 6: return premultiplied ? A * (unpremultiplied * B) + mix * B : A * (F * B) + mix * B;
    case 7: return premultiplied ? std::fabs(B - F) : std::fabs(B - F * A);
    case 8: return premultiplied ? 1 - std::fabs(B - (1 - F)) : 1 - std::fabs(B - (1 - F * A));
    // Takes mode 9 and anything above it, so a further blend mode needs its own case here before
    // the loop over kModeCount can check it.
    default: return premultiplied ? F + B - 2 * F * B : A * (F + B - 2 * F * B) + mix * B;
  }
}

// An opacity other than 1 turns a premultiplied foreground into a straight one. Colour 0.2 with
// alpha 0.4 at opacity 0.5 becomes colour 0.5 with A 0.2. The division uses the alpha before
// scaling; dividing by the scaled one would cancel the opacity.
RGBA over(int mode, bool premultiplied, float opacity, const float* f, const float* b) {
  float A = f[3];
  RGBA colour{f[0], f[1], f[2], 0};
  if (opacity != 1.0f) {
    if (premultiplied)
      for (int c = 0; c < 3; ++c) colour[size_t(c)] = f[c] / std::max(f[3], 1e-7f);
    A = f[3] * opacity;
    premultiplied = false;
  }
  RGBA out;
  for (int c = 0; c < 3; ++c) out[size_t(c)] = blend(mode, premultiplied, colour[size_t(c)], b[c], A);
  // The output alpha is the clamped sum of both alphas in every mode and form.
  out[3] = sat(A + b[3]);
  return out;
}

// Says which image's variable Over may write its result into.
enum Sharing { kFresh, kForegroundReused, kBackgroundReused };

}  // namespace

TEST_F(CompositingRender, OverInEveryModeFormAndVariableReuse) {
  for (int mode = 0; mode < FluxelOpNode_Composite::kModeCount; ++mode)
    for (bool premultiplied : {false, true})
      for (float opacity : {1.0f, 0.5f})
        for (Sharing sharing : {kFresh, kForegroundReused, kBackgroundReused}) {
          // A failure deep in the pixel comparison is otherwise impossible to place among the
          // twelve combinations of each mode.
          SCOPED_TRACE(::testing::Message() << "mode " << mode << " premultiplied " << premultiplied << " opacity "
                                            << opacity << " sharing " << int(sharing));
          Ref<FluxelTree> tree = FluxelTree::create();
          // A tree made this way already holds a first image node, so just the second one has to
          // be added.
          FluxelNode* image1 = tree->allNodes()[0].get();
          auto image2 = FluxelTextureSourceNode::createWithTextureUnit("bg", 2);
          tree->addNode(image2.get());
          auto node = FluxelOpNode_Composite::create("over", nullptr);
          tree->addNode(node.get());
          // A pass-through (no-op) node in front of an image keeps Over out of its variable.
          auto feed = [&](FluxelNode* image, bool passThrough, int input) {
            FluxelNode* from = image;
            if (passThrough) {
              // Left at its default opacity of 1 this node adds no text. The tree keeps it alive
              // after the local reference ends, so `from` stays valid.
              auto noop = FluxelOpNode_Opacity::create("noop", nullptr);
              tree->addNode(noop.get());
              noop->connectInputAtIndexToNodeOutputIndex(0, image, 0);
              from = noop.get();
            }
            node->connectInputAtIndexToNodeOutputIndex(input, from, 0);
          };
          // For kForegroundReused both images are connected directly, for kBackgroundReused just
          // the background, and for kFresh neither.
          feed(image1, sharing != kForegroundReused, FluxelOpNode_Composite::kForeground);
          feed(image2.get(), sharing == kFresh, FluxelOpNode_Composite::kBackground);
          node->parameters()[FluxelOpNode_Composite::kBlendMode]->setIndexOfSelectedItem(mode);
          node->parameters()[FluxelOpNode_Composite::kPremultiplied]->setBoolValue(premultiplied);
          node->parameters()[FluxelOpNode_Composite::kOpacity]->setFloatValue(opacity);
          expectRender(*tree, node.get(), [&](const float* f, const float* b, int) {
            return over(mode, premultiplied, opacity, f, b);
          });
        }
}

// Each case builds one node in a new tree and gives a formula for the result. The build function
// must add its node to the tree, since it returns a raw pointer that the tree alone keeps alive.
TEST_F(CompositingRender, GeneratorsAndKeyers) {
  struct Case {
    const char* label;
    std::function<FluxelNode*(FluxelTree&, FluxelNode* image1)> build;
    std::function<RGBA(const float*, const float*, int)> want;
    // Restricts the comparison to the channels for which the case makes a claim.
    std::vector<int> channels;
  };
  auto add = [](FluxelTree& tree, Ref<FluxelNode> n) {
    tree.addNode(n.get());
    return n.get();
  };
  const Case cases[] = {
      {"coordinates of one tile",
       [&](FluxelTree& t, FluxelNode*) {
         FluxelNode* n = add(t, FluxelOpNode_Checkerboard::create("g", nullptr));
         // With one tile across the image, red is the horizontal position at the pixel centre:
         // 0.125, 0.375, 0.625 and 0.875 in both rows. Green is not compared.
         n->parameters()[0]->setIndexOfSelectedItem(2);
         n->parameters()[1]->setFloatValue(1);
         n->parameters()[2]->setFloatValue(1);
         return n;
       },
       [](const float*, const float*, int i) { return RGBA{(float(i % kW) + 0.5f) / kW, 0, 0, 1}; }, {0, 3}},
      {"a pixel tile width of 0 still compiles",
       [&](FluxelTree& t, FluxelNode*) {
         FluxelNode* n = add(t, FluxelOpNode_Checkerboard::create("g", nullptr));
         // A width of 0 makes the program contain the result of a division by zero. The colours
         // have no useful value then, so alpha alone is compared and the case checks that the
         // program still compiles and runs.
         n->parameters()[1]->setFloatValue(0);
         n->parameters()[3]->setBoolValue(true);
         return n;
       },
       [](const float*, const float*, int) { return RGBA{0, 0, 0, 1}; }, {3}},
      {"a gradient ending at 0 is a step",
       [&](FluxelTree& t, FluxelNode* image1) {
         FluxelNode* n = add(t, FluxelOpNode_Gradient::create("g", nullptr));
         n->connectInputAtIndexToNodeOutputIndex(1, image1, 0);
         // With both parameters at 0 there is no ramp left to divide by. The expected result is
         // the input image unchanged at every pixel.
         n->parameters()[2]->setFloatValue(0);
         n->parameters()[3]->setFloatValue(0);
         return n;
       },
       [](const float* f, const float*, int) { return RGBA{f[0], f[1], f[2], f[3]}; }, {0, 1, 2, 3}},
      {"3D Key with only the target renders the grey program",
       [&](FluxelTree& t, FluxelNode* image1) {
         FluxelNode* n = add(t, FluxelOpNode_3DKeyer::create("k", nullptr));
         n->connectInputAtIndexToNodeOutputIndex(1, image1, 0);
         return n;
       },
       [](const float*, const float*, int) { return RGBA{0.5f, 0.5f, 0.5f, 1.0f}; }, {0, 1, 2, 3}},
      {"Luma Key composite 0.2 to 0.7",
       [&](FluxelTree& t, FluxelNode* image1) {
         FluxelNode* n = add(t, FluxelOpNode_LumaKeyer::create("k", nullptr));
         n->connectInputAtIndexToNodeOutputIndex(0, image1, 0);
         n->parameters()[0]->setIndexOfSelectedItem(1);
         // The range 0.2 to 0.7 is 0.5 wide, so the key is luma * 2 - 0.4. Pixel 0 has luma
         // 0.67978 and gets alpha 0.95956; pixel 7 has 0.32796 and gets 0.25592.
         n->parameters()[2]->setFloatValue(0.2f);
         n->parameters()[3]->setFloatValue(0.7f);
         return n;
       },
       [](const float* f, const float*, int) {
         const float luma = sat(0.2126f * f[0] + 0.7152f * f[1] + 0.0722f * f[2]);
         // In composite mode the colour passes unchanged and the key replaces the alpha of the
         // input.
         return RGBA{f[0], f[1], f[2], sat(luma * 2 - 0.4f)};
       },
       {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Ref<FluxelTree> tree = FluxelTree::create();
    FluxelNode* root = c.build(*tree, tree->allNodes()[0].get());
    expectRender(*tree, root, c.want, c.channels);
  }
}
