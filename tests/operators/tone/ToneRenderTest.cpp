// Whole programs of the tone nodes compiled and drawn on the real GL
// implementation (Mesa through EGL) through the render engine, each output
// pixel compared with the node's formula.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "engine/FluxelKRMultipassRender.h"
#include "nodes/operators/FluxelConvNode_Color.h"
#include "nodes/operators/FluxelOpNode_AdjustHSV.h"
#include "nodes/operators/FluxelOpNode_ChannelMixer.h"
#include "nodes/operators/FluxelOpNode_Exposure.h"
#include "nodes/operators/FluxelOpNode_Gamma.h"
#include "nodes/operators/FluxelOpNode_HighlightCompression.h"
#include "nodes/operators/FluxelOpNode_Levels.h"
#include "nodes/operators/FluxelOpNode_LinToVid.h"
#include "nodes/operators/FluxelOpNode_Saturation.h"
#include "nodes/operators/FluxelOpNode_SelectRange.h"
#include "nodes/operators/FluxelOpNode_VidToLin.h"
#include "platform/orvkit/OVXRenderContext.h"
#include "tests/kiron/KironTestSupport.h"

namespace {

using foundation::Ref;
using Pixel = std::array<float, 4>;

// Eight pixels in all, which is why the fixture's input holds 32 floats; the two must change
// together.
constexpr int kW = 4, kH = 2;

// Whether the GL implementation reads a bare number as the scalar operand of
// POW, EX2 or RCP ("POW r.x, r.x, 0.5;"); Mesa's parser asks for a swizzle.
// Forms that write constant exponents that way are checked where it does.
bool acceptsScalarLiteralOperands() {
  // The probe program is compiled at the first call only and the answer is kept for the whole
  // process. What counts is whether a shader came back, so it is released at once and never drawn
  // with.
  static const bool accepts = [] {
    const std::string text = "!!ARBfp1.0\nTEMP t;\nMOV t, fragment.color;\nPOW t.r, t.r, 0.5;\nMOV result.color, t;\nEND";
    KRShaderRef s = KRShaderCreateWithString(text.c_str(), text.size(), 1, 0, nullptr);
    KRShaderRelease(s);
    return s != nullptr;
  }();
  return accepts;
}

// A macro rather than a function because GTEST_SKIP returns from the function it stands in; it has
// to be written directly in the test body to end the test.
#define SKIP_WITHOUT_SCALAR_LITERALS()                                                              \
  if (!acceptsScalarLiteralOperands())                                                              \
  GTEST_SKIP() << "the GL implementation rejects scalar literal operands (\"POW r.x, r.x, 0.5;\")"

// The argument order matters for NaN: max(0, NaN) keeps its first argument, so a NaN comes out as
// 0 instead of spreading into the expected pixel.
float clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

// The value is stored before the node is told of the change, so whatever the node works out in
// response sees the new number.
void setParam(FluxelNode* n, int index, float v) {
  n->parameters()[size_t(index)]->setFloatValue(v);
  n->valueChangedForParameter(n->parameters()[size_t(index)].get());
}

// Gives each test its own source texture, float surface, node tree and engine. A test wires nodes
// into the tree and calls expectRender, which hooks the last node to the tree's input, draws,
// reads the surface back and runs the formula on the same input values. Tests with several cases
// replace only the tree and keep the engine.
class ToneRenderTest : public kirontest::GPUTest {
 protected:
  void SetUp() override {
    // The base is set up before any texture or surface is made, and TearDown ends it after they
    // are released.
    GPUTest::SetUp();
    // Includes a value above 1 and negative values for the mirrored gamma.
    input = {0.1f, 0.5f, 0.9f, 1.0f,  0.0f, 0.25f, 1.0f, 0.5f,  0.8f, 0.3f, 0.2f, 1.0f,  0.45f, 0.6f, 0.7f, 0.75f,
             1.5f, 0.4f, 0.05f, 1.0f, -0.25f, 0.2f, 0.6f, 1.0f, 0.33f, 0.33f, 0.33f, 1.0f, 0.7f, 0.1f, 0.4f, 0.2f};
    texture = kirontest::makeFloatTexture(kW, kH, input);
    context = foundation::make<orvkit::OVXRenderContext>();
    // Index 0 is where the tree's source picks up the picture.
    context->setKRTextureForIndex(texture, 0);
    KRError err{};
    // Float pixels are needed because several formulas leave 0..1: the exposure test expects 1.5 *
    // 4 = 6 in one red channel, and the mirrored gamma expects -0.5.
    surface = KRSurfaceCreate(kW, kH, kKRPixelFormat_RGBAFloat, &err);
    tree = FluxelTree::create();
    engine = FluxelKRMultipassRender::createWithSurfacePool(nullptr);
  }
  void TearDown() override {
    // Users go before what they use: the engine and tree before the surface, and the context
    // before the texture it was given.
    engine.reset();
    tree.reset();
    KRSurfaceRelease(surface);
    context.reset();
    KRTextureRelease(texture);
    GPUTest::TearDown();
  }
  // Relies on a new tree already holding its source as the first node. onSource adds its own node
  // before asking, so added nodes must not displace the front one.
  FluxelNode* source() { return tree->allNodes().front().get(); }
  template <class T>
  T* add(Ref<T> node) {
    // The Ref ends with this call, so the returned pointer lives on the tree's hold on the node.
    // Do not use it after `tree` has been replaced.
    tree->addNode(node.get());
    return node.get();
  }
  // Renders with `root` at the root and compares every pixel with `f`.
  void expectRender(FluxelNode* root, const std::function<Pixel(const float*)>& f, float tolerance = 2e-3f) {
    // The tree's own input 0 is the picture's output. The wiring is finished before the tree is
    // told of it, and both come before the render.
    tree->connectInputAtIndexToNodeOutputIndex(0, root, 0);
    tree->connectionsWereModified();
    // A failed ASSERT leaves only this helper, not the calling test, so later cases in a loop
    // still run. The generated program is printed to show what was refused.
    ASSERT_TRUE(engine->krRenderTreeInSurfaceOutputRectRenderContextSideBusDelegate(
        tree.get(), surface, KRMakeRect(0, 0, kW, kH), context.get(), nullptr))
        << tree->arbFragProgRepresentation();
    const kirontest::Pixels out = kirontest::readSurface(surface);
    for (int i = 0; i < kW * kH; ++i) {
      // Points at the four input floats of pixel i; the surface is read back in the same pixel
      // order as the texture was filled.
      const Pixel want = f(&input[size_t(i) * 4]);
      for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(out[size_t(i) * 4 + c], want[size_t(c)], tolerance)
            << "pixel " << i << " channel " << c << "\n" << tree->arbFragProgRepresentation();
    }
  }
  // A node on the source, its parameters set by `setup`.
  template <class T>
  T* onSource(Ref<T> node) {
    T* n = add(node);
    n->connectInputAtIndexToNodeOutputIndex(0, source(), 0);
    return n;
  }

  // Kept after the upload because expectRender feeds these same values to the formula.
  kirontest::Pixels input;
  KRTextureRef texture = nullptr;
  Ref<orvkit::OVXRenderContext> context;
  KRSurfaceRef surface = nullptr;
  Ref<FluxelTree> tree;
  Ref<FluxelKRMultipassRender> engine;
};

TEST_F(ToneRenderTest, LevelsConstantFormMatchesTheMapping) {
  SKIP_WITHOUT_SCALAR_LITERALS();
  auto* levels = onSource(FluxelOpNode_Levels::create("levels", nullptr));
  setParam(levels, FluxelOpNode_Levels::kInBlack, 0.1f);
  setParam(levels, FluxelOpNode_Levels::kInWhite, 0.9f);
  setParam(levels, FluxelOpNode_Levels::kGamma, 2.0f);
  setParam(levels, FluxelOpNode_Levels::kOutBlack, 0.2f);
  setParam(levels, FluxelOpNode_Levels::kOutWhite, 0.8f);
  expectRender(levels, [](const float* p) {
    Pixel r{};
    // Gamma 2 becomes the exponent 1/2, and the cap at 1 comes before the output range. For 0.5:
    // 0.4 / 0.8 = 0.5, its root is 0.707, and 0.707 * 0.6 + 0.2 = 0.624. An input of 1.5 is capped
    // and gives 0.8.
    for (int c = 0; c < 3; ++c) r[size_t(c)] = clamp01(std::min(1.0f, std::pow(std::max(0.0f, (p[c] - 0.1f) / 0.8f), 0.5f)) * 0.6f + 0.2f);
    r[3] = p[3];
    return r;
  });
}

TEST_F(ToneRenderTest, LevelsGammaDrivenPerPixelEqualsTheConstantGamma) {
  auto* levels = onSource(FluxelOpNode_Levels::create("levels", nullptr));
  auto* two = add(FluxelConvNode_Color::create("two", nullptr));
  two->setRedGreenBlueAlpha(2, 2, 2, 2);
  // With gamma wired to a node the exponent is no constant in the program, so this test needs no
  // skip.
  levels->connectParameterAtIndexToNodeOutputIndex(FluxelOpNode_Levels::kGamma, two, 0);
  setParam(levels, FluxelOpNode_Levels::kOpacity, 0.5f);
  expectRender(levels, [](const float* p) {
    Pixel r{};
    // Half opacity mixes with the unclamped input: 0.25 gives 0.5 * 0.5 + 0.5 * 0.25 = 0.375,
    // while 1.5 gives 0.5 + 0.75 = 1.25 and so stays above 1.
    for (int c = 0; c < 3; ++c) r[size_t(c)] = 0.5f * std::min(1.0f, std::sqrt(std::max(0.0f, p[c]))) + 0.5f * p[c];
    r[3] = p[3];
    return r;
  });
}

TEST_F(ToneRenderTest, ExposureScalesByPowersOfTwoAndKeepsAlpha) {
  SKIP_WITHOUT_SCALAR_LITERALS();
  auto* exposure = onSource(FluxelOpNode_Exposure::create("exposure", nullptr));
  setParam(exposure, FluxelOpNode_Exposure::kExposure, 1);
  setParam(exposure, FluxelOpNode_Exposure::kRed, 1);
  auto* stops = add(FluxelConvNode_Color::create("stops", nullptr));
  stops->setRedGreenBlueAlpha(-1, -1, -1, -1);
  exposure->connectParameterAtIndexToNodeOutputIndex(FluxelOpNode_Exposure::kBlue, stops, 0);
  // Stops add up, so their factors multiply: red has 1 + 1 stops and is scaled by 4, green by 2,
  // and blue has 1 - 1 stops and comes back unchanged. Blue's stop is wired, so constant and
  // per-pixel stops meet in one program.
  expectRender(exposure, [](const float* p) { return Pixel{p[0] * 4, p[1] * 2, p[2] * 2 * 0.5f, p[3]}; });
}

TEST_F(ToneRenderTest, GammaFormsMatchTheirFormulas) {
  struct Case {
    bool clipUnit, clipBelow;
    bool colourGamma;  // driven per pixel by a Color node of 2
  } cases[] = {{true, true, true}, {false, false, true}, {true, true, false}, {false, true, false}, {false, false, false}};
  for (const Case& c : cases) {
    if (!c.colourGamma && !acceptsScalarLiteralOperands()) continue;  // constant exponents: see above
    SCOPED_TRACE(testing::Message() << c.clipUnit << c.clipBelow << c.colourGamma);
    // Replacing the tree drops the nodes of the previous case. The engine lives on, so it is told
    // to draw anew.
    tree = FluxelTree::create();
    engine->forceRenderOnNext();
    auto* gamma = onSource(FluxelOpNode_Gamma::create("gamma", nullptr));
    gamma->parameters()[0]->setBoolValue(c.clipUnit);
    gamma->parameters()[1]->setBoolValue(c.clipBelow);
    if (c.colourGamma) {
      auto* two = add(FluxelConvNode_Color::create("two", nullptr));
      two->setRedGreenBlueAlpha(2, 2, 2, 2);
      gamma->connectParameterAtIndexToNodeOutputIndex(FluxelOpNode_Gamma::kGamma, two, 0);
    } else {
      setParam(gamma, FluxelOpNode_Gamma::kGamma, 2);
    }
    const bool clipping = c.clipUnit || c.clipBelow;
    expectRender(gamma, [&](const float* p) {
      Pixel r{};
      for (int k = 0; k < 4; ++k) {
        const float x = p[k];
        // Either flag selects the form with a floor of 0.00001, whose root is 0.0032. That is more
        // than the tolerance away from 0, so the floor has to be part of the formula. With neither
        // flag the curve is mirrored: -0.25 gives 0 - 0.5 = -0.5.
        float v = clipping ? std::sqrt(std::max(x, 0.00001f)) : std::sqrt(std::max(x, 0.0f)) - std::sqrt(std::max(-x, 0.0f));
        if (c.clipUnit) v = clamp01(v);
        r[size_t(k)] = v;
      }
      // The constant clipping form copies alpha; the colour-gamma form powers it.
      if (clipping && !c.colourGamma) r[3] = p[3];
      return r;
    });
  }
}

TEST_F(ToneRenderTest, HighlightKneeAndSaturationMatchTheirFormulas) {
  auto* knee = onSource(FluxelOpNode_HighlightCompression::create("knee", nullptr));
  setParam(knee, FluxelOpNode_HighlightCompression::kOpacity, 0.5f);
  expectRender(knee, [](const float* p) {
    Pixel r{};
    // The weights 0.375 and 0.625 add up to 1. An input of 1 gives 0.375 * 0.5 + 0.625 = 0.8125.
    // The quotient has a pole at -1, well below the lowest input of -0.25.
    for (int c = 0; c < 3; ++c) r[size_t(c)] = 0.375f * p[c] / (p[c] + 1) + 0.625f * p[c];
    r[3] = p[3];
    return r;
  });
  // The constant and the wired saturation must both meet the one formula below.
  for (bool perPixel : {false, true}) {
    SCOPED_TRACE(perPixel);
    tree = FluxelTree::create();
    engine->forceRenderOnNext();
    auto* sat = onSource(FluxelOpNode_Saturation::create("sat", nullptr));
    if (perPixel) {
      auto* s = add(FluxelConvNode_Color::create("s", nullptr));
      s->setRedGreenBlueAlpha(0.5f, 0.5f, 0.5f, 0.5f);
      sat->connectParameterAtIndexToNodeOutputIndex(FluxelOpNode_Saturation::kSaturation, s, 0);
    } else {
      setParam(sat, FluxelOpNode_Saturation::kSaturation, 0.5f);
    }
    expectRender(sat, [](const float* p) {
      // The three weights add up to 1, so a grey pixel such as 0.33, 0.33, 0.33 is its own luma
      // and must come out unchanged.
      const float luma = 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
      return Pixel{0.5f * luma + 0.5f * p[0], 0.5f * luma + 0.5f * p[1], 0.5f * luma + 0.5f * p[2], p[3]};
    });
  }
}

TEST_F(ToneRenderTest, AdjustHSVAppliesTheStatedMatrixProduct) {
  for (bool linear : {true, false}) {
    if (!linear && !acceptsScalarLiteralOperands()) continue;  // the squaring writes constant exponents
    SCOPED_TRACE(linear);
    tree = FluxelTree::create();
    engine->forceRenderOnNext();
    auto* hsv = onSource(FluxelOpNode_AdjustHSV::create("hsv", nullptr));
    setParam(hsv, FluxelOpNode_AdjustHSV::kHue, 40);
    setParam(hsv, FluxelOpNode_AdjustHSV::kSaturation, 1.3f);
    setParam(hsv, FluxelOpNode_AdjustHSV::kValue, 0.9f);
    hsv->parameters()[FluxelOpNode_AdjustHSV::kLinear]->setBoolValue(linear);
    // Read after the parameters are set. As the matrix comes from the node itself, the test checks
    // how the program applies it, not how hue, saturation and value lead to it.
    const std::array<float, 16> m = hsv->colourMatrix();
    expectRender(hsv, [&](const float* p) {
      float x[3];
      // The non-linear form squares on the way in and takes the root on the way out. Squaring
      // loses the sign, so -0.25 enters as 0.0625, and 1.5 enters as 2.25 clamped to 1.
      for (int c = 0; c < 3; ++c) x[c] = linear ? p[c] : clamp01(p[c] * p[c]);
      Pixel r{};
      for (int c = 0; c < 3; ++c) {
        // Input channel i uses row i of the 4x4 matrix, starting at m[4 * i]. The clamp comes
        // before the root, which therefore never sees a negative number.
        const float d = clamp01(x[0] * m[size_t(c)] + x[1] * m[size_t(4 + c)] + x[2] * m[size_t(8 + c)]);
        r[size_t(c)] = linear ? d : std::sqrt(d);
      }
      r[3] = p[3];  // computed in the input's variable: its alpha stays
      return r;
    });
  }
}

TEST_F(ToneRenderTest, ChannelMixerMatchesItsMatrix) {
  auto* mixer = onSource(FluxelOpNode_ChannelMixer::create("mix", nullptr));
  // The row is the output channel and the column the input channel: half of green is added to red,
  // then red is taken from blue. The first pixel 0.1, 0.5, 0.9 becomes 0.35, 0.5, 0.8. The
  // untouched entries must act as an identity matrix.
  mixer->mixerValuesEditedAtRowColumnValue(nullptr, 0, 1, 0.5f);
  mixer->mixerValuesEditedAtRowColumnValue(nullptr, 2, 0, -1.0f);
  expectRender(mixer, [](const float* p) { return Pixel{p[0] + 0.5f * p[1], p[1], p[2] - p[0], p[3]}; });
}

TEST_F(ToneRenderTest, VideoTransferWithAWiredGammaMatchesThePowerLaw) {
  auto* gamma = add(FluxelConvNode_Color::create("g", nullptr));
  gamma->setRedGreenBlueAlpha(2.2f, 2.2f, 2.2f, 2.2f);
  auto* toVideo = onSource(FluxelOpNode_LinToVid::create("tv", nullptr));
  toVideo->connectParameterAtIndexToNodeOutputIndex(FluxelOpNode_LinToVid::kGamma, gamma, 0);
  expectRender(toVideo, [](const float* p) {
    Pixel r{};
    for (int c = 0; c < 3; ++c) r[size_t(c)] = clamp01(std::pow(std::max(p[c], 0.0f), 1 / 2.2f));
    // This direction writes an opaque alpha whatever the input's was, while the way back to linear
    // below keeps it.
    r[3] = 1.0f;
    return r;
  });
  tree = FluxelTree::create();
  engine->forceRenderOnNext();
  // The earlier gamma node belonged to the replaced tree, so a new one is needed here.
  gamma = add(FluxelConvNode_Color::create("g", nullptr));
  gamma->setRedGreenBlueAlpha(2.2f, 2.2f, 2.2f, 2.2f);
  auto* toLinear = onSource(FluxelOpNode_VidToLin::create("tl", nullptr));
  toLinear->connectParameterAtIndexToNodeOutputIndex(FluxelOpNode_VidToLin::kGamma, gamma, 0);
  expectRender(toLinear, [](const float* p) {
    Pixel r{};
    for (int c = 0; c < 3; ++c) r[size_t(c)] = clamp01(std::pow(std::max(p[c], 0.0f), 2.2f));
    r[3] = p[3];
    return r;
  });
}

TEST_F(ToneRenderTest, VideoTransferMatchesThePowerLaw) {
  SKIP_WITHOUT_SCALAR_LITERALS();
  // No gamma is set on either node, so the expected 2.2 also pins down their defaults.
  auto* toVideo = onSource(FluxelOpNode_LinToVid::create("tv", nullptr));
  expectRender(toVideo, [](const float* p) {
    Pixel r{};
    for (int c = 0; c < 3; ++c) r[size_t(c)] = clamp01(std::pow(std::max(p[c], 0.0f), 1 / 2.2f));
    r[3] = 1.0f;
    return r;
  });
  tree = FluxelTree::create();
  engine->forceRenderOnNext();
  auto* toLinear = onSource(FluxelOpNode_VidToLin::create("tl", nullptr));
  expectRender(toLinear, [](const float* p) {
    Pixel r{};
    for (int c = 0; c < 3; ++c) r[size_t(c)] = clamp01(std::pow(std::max(p[c], 0.0f), 2.2f));
    r[3] = p[3];
    return r;
  });
}

TEST_F(ToneRenderTest, SelectToneRangeMatteFollowsTheLumaRamp) {
  auto* range = onSource(FluxelOpNode_SelectRange::create("range", nullptr));
  // The node keeps its defaults: full matte for luma 0.45 to 0.55, with a ramp 0.1 wide on each
  // side, hence the factor 10. The first pixel has luma 0.444 and gives (0.444 - 0.35) * 10 =
  // 0.94.
  expectRender(range, [](const float* p) {
    const float l = 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
    float v = 0;
    if (l >= 0.45f && l <= 0.55f) v = 1;
    else if (l > 0.35f && l < 0.45f) v = (l - 0.35f) * 10;
    else if (l > 0.55f && l < 0.65f) v = 1 - (l - 0.55f) * 10;
    return Pixel{v, v, v, 1.0f};
  });
}

}  // namespace
