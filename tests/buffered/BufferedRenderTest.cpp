// The convolver nodes rendered by the render engine on the real GL
// implementation (Mesa through EGL), on float images, against the CPU
// reference of the convolver's conventions (tests/buffered/ConvolutionReference.h)
// fed with the nodes' own weight hooks. Also: caching over a time-invariant
// input, failures, and values outside the parameters' ranges.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include <cstdlib>

#include "cascor/CascorC.h"
#include "cascor/CascorNodeClasses.h"
#include "engine/FluxelDocument.h"
#include "engine/FluxelKRMultipassRender.h"
#include "engine/FluxelMultipassTree.h"
#include "engine/FluxelNodeRegistry.h"
#include "engine/FluxelRenderKeys.h"
#include "nodes/buffered/FluxelBufNode_1DBlur.h"
#include "nodes/buffered/FluxelBufNode_2DMinMax.h"
#include "nodes/buffered/FluxelBufNode_GaussianBlur.h"
#include "platform/orvkit/OVXRenderContext.h"
#include "platform/orvkit/OVXStandardParamName.h"
#include "tests/buffered/ConvolutionReference.h"
#include "tests/buffered/SingleNodeRender.h"
#include "tests/engine/capi/CascorCTestSupport.h"
#include "tests/engine/render/RenderTestNodes.h"
#include "tests/kiron/KironTestSupport.h"

using convref::Image;
using foundation::Ref;

namespace {

// A ramp with a bright spot, so that blurs, minima and maxima all show.
Image testImage(int w, int h) {
  Image im = convref::ramp(w, h);
  // Integer division picks the centre: in a 9 by 7 image the spot is at (4, 3). It is added to the
  // ramp in all four channels, so alpha is blurred unevenly too.
  for (int c = 0; c < 4; ++c) im.at(w / 2, h / 2)[c] += 2.0f;
  return im;
}

// Smooth: gentle gradients (a quarter across the image) and a slow wave.
Image smoothImage(int w, int h) {
  Image im(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float* p = im.at(x, y);
      p[0] = 0.4f + 0.25f * float(x) / w;
      p[1] = 0.3f + 0.25f * float(y) / h;
      // The wave repeats after about 63 pixels, so a 64 pixel wide image holds roughly one full
      // period and neighbouring pixels differ by at most about 0.01.
      p[2] = 0.5f + 0.1f * std::sin(x * 0.1f);
      p[3] = 1.0f;
    }
  return im;
}

// The node writes its own weights into the buffer, so a reference shares its weight function with
// the render while the sampling is computed separately on the CPU. The caller works out the tap
// count and must set the node's fields before the call, because the weights depend on them.
std::vector<double> weightsOf(FluxelConvBufNode& node, int64_t taps) {
  std::vector<double> w(static_cast<size_t>(taps), 0.0);
  node.generateConvolutionWeights(w.data(), taps);
  return w;
}

// The rows in the tests are brace-initialised, so the order of the fields matters: {6, 0, 0, 2, 1}
// is amount 6 with an aspect of 2.
struct GaussianRow {
  double amount, boxiness, angle, aspect, subsampling;
};

// Into a destination of `dw` x `dh` (the source's size by default): the
// first pass scales, the second runs at the destination's size.
Image gaussianReference(const Image& src, const GaussianRow& row, int dw = 0, int dh = 0) {
  if (dw == 0) dw = src.w;
  if (dh == 0) dh = src.h;
  // This node is never put in a tree or rendered. It serves as the source of the weights for both
  // passes.
  auto node = FluxelBufNode_GaussianBlur::create("reference", nullptr);
  // The filter length is the amount plus one, and the aspect scales the second pass after the
  // subsampling has divided it. Amount 6 with aspect 0.5 gives 7 taps in the first pass and
  // ceil(3.5) = 4 in the second. Aspect 2 with subsampling 2 cancels out, so both passes have 7.
  const double a = row.amount + 1, s = row.aspect / row.subsampling;
  node->_boxiness = row.boxiness;
  node->_convAmount = a;
  node->_vAspect = s;
  node->_enableFractionalBlur = true;
  const Image first = convref::convolve(src, dw, dh, weightsOf(*node, int64_t(std::ceil(a))), row.angle, true, true);
  // The flag has to change between the two calls of weightsOf(): the first pass takes its weights
  // with it unset, the second with it set. The second pass also runs at a right angle to the first
  // and reads the first pass's result, not the source.
  node->_isVertConvPass = true;
  return convref::convolve(first, dw, dh, weightsOf(*node, int64_t(std::ceil(a * s))), row.angle + 90, true, true);
}

// One pass along the angle. The tap count comes from the node class's own boxTapCount() instead of
// a ceil() here, so that the weights are asked for with the count the class defines for that
// length.
Image oneDReference(const Image& src, double amount, double angle) {
  auto node = FluxelBufNode_1DBlur::create("reference", nullptr);
  node->_convAmount = amount + 1;
  node->_enableFractionalBlur = true;
  return convref::convolve(src, src.w, src.h, weightsOf(*node, FluxelBufNode_1DBlur::boxTapCount(amount + 1)), angle,
                           true, true);
}

// The sign of the size picks the operation and its magnitude the length: -3 is a minimum over 4
// taps, 2 a maximum over 3. Each weight is 1, since a minimum or maximum must not scale its
// samples. The aspect lengthens or shortens the second pass alone.
Image minMaxReference(const Image& src, double size, double angle, double aspect) {
  const double a = std::fabs(size) + 1;
  const std::string op = size < 0 ? "MIN" : "MAX";
  const Image first = convref::convolve(src, src.w, src.h, std::vector<double>(size_t(std::ceil(a)), 1.0), angle,
                                        false, false, op);
  return convref::convolve(first, src.w, src.h, std::vector<double>(size_t(std::ceil(a * aspect)), 1.0), angle + 90,
                           false, false, op);
}

// A Gaussian blur whose finisher can be made to write text no GL accepts: a
// failure inside the convolver that is not a kernel change.
struct FailSwitch {
  bool fail = false;
};
class FailingGaussian : public FluxelBufNode_GaussianBlur {
 public:
  explicit FailingGaussian(FluxelNodeInit init) : FluxelBufNode_GaussianBlur(std::move(init)) {}
  // The descriptor names the Gaussian blur's descriptor as its parent. It is a function-local
  // static, so it is built on the first call and its address stays the same afterwards.
  static const FluxelNodeClass& classDescriptor() {
    static const FluxelNodeClass k = FluxelNodeClass::describe<FailingGaussian>(
        "BufferedTestFailingGaussian", &FluxelBufNode_GaussianBlur::classDescriptor(), {}, nullptr);
    return k;
  }
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  // The base class's create() would build a plain Gaussian blur, so the node is put together here
  // with its own ports. Its parameters are copied from a template blur in the same order, which
  // keeps the indexes used by the tests valid: 1 is the amount and 3 the angle.
  static Ref<FailingGaussian> make() {
    auto node = makeWithDesignatedInit<FailingGaussian>(
        "failing", kFluxelNodeType_Operator, {foundation::make<FluxelInput>(kFluxelPortDataType_Color, "input")},
        {foundation::make<FluxelOutput>(kFluxelPortDataType_Color, "blurred image")});
    auto g = FluxelBufNode_GaussianBlur::create("template", nullptr);
    for (auto& p : g->parameters()) node->appendParameter(p->copy());
    return node;
  }
  // The switch is read at each call, so a test can turn the failure on and off between renders
  // without building a new node.
  std::optional<std::string> finishingInstructionForSourceVar(const std::string& source) override {
    if (switch_->fail) return std::string("NOT AN INSTRUCTION;");
    return FluxelBufNode_GaussianBlur::finishingInstructionForSourceVar(source);
  }
  // The render plan works on copies, so a copy must share the switch of the node it came from.
  // With a switch of its own, setting `fail` on the test's node would never reach the copy being
  // rendered. The cast requires that the base copy() creates an object of this same class.
  Ref<FluxelNode> copy() const override {
    Ref<FluxelNode> c = FluxelBufNode_GaussianBlur::copy();
    static_cast<FailingGaussian*>(c.get())->switch_ = switch_;
    return c;
  }
  std::shared_ptr<FailSwitch> switch_ = std::make_shared<FailSwitch>();
};

// The single-node fixture with the convolver tests' own image type, a
// relative tolerance and a uniform-colour check.
class BufferedRenderTest : public SingleNodeRender {
 protected:
  // The base set-up has to come first, since setImage() works on the fixture it prepares. The
  // default size has unequal sides, so swapped axes show, and both are odd, so there is a true
  // centre pixel for the bright spot.
  void SetUp() override {
    SingleNodeRender::SetUp();
    setSourceImage(testImage(9, 7));
  }
  // Keeps the CPU image and the fixture's image in step. References are computed from sourceImage,
  // so a test that called setImage() directly would compare its render against the wrong source.
  void setSourceImage(const Image& im) {
    sourceImage = im;
    setImage(im.w, im.h, im.px);
  }
  // Gives the node back under its own type, so that tests can use its members without a cast. The
  // static_cast relies on the base build() returning the very node it was given.
  template <class T>
  T* build(Ref<T> node, Ref<FluxelNode> feeder = nullptr) {
    return static_cast<T*>(SingleNodeRender::build(node, feeder));
  }
  // The tolerance is absolute up to a magnitude of 1 and relative above it: with the default, 0.5
  // may be off by 1e-4 and 2.5 by 2.5e-4. The message turns the flat index into a position: in a 9
  // pixel wide image, index 41 is pixel (1, 1), channel 1. A failed ASSERT here leaves this
  // helper, not the calling test.
  void expectImage(const Image& want, const std::string& what, double tolerance = 1e-4) {
    const kirontest::Pixels got = kirontest::readSurface(surface);
    ASSERT_EQ(got.size(), want.px.size()) << what;
    for (size_t i = 0; i < got.size(); ++i)
      ASSERT_NEAR(got[i], want.px[i], tolerance * std::max(1.0, std::fabs(double(want.px[i]))))
          << what << " at pixel (" << (i / 4) % size_t(width) << ", " << i / 4 / size_t(width) << ") channel " << i % 4;
  }
  // Compares with an absolute tolerance of 1e-6, a hundred times tighter than the default of
  // expectImage(), since a constant colour needs no filtering that could add rounding errors.
  void expectUniform(KRRGBA c, const std::string& what) {
    const kirontest::Pixels got = kirontest::readSurface(surface);
    for (size_t i = 0; i < got.size(); i += 4) {
      ASSERT_NEAR(got[i], c.r, 1e-6) << what;
      ASSERT_NEAR(got[i + 1], c.g, 1e-6) << what;
      ASSERT_NEAR(got[i + 2], c.b, 1e-6) << what;
      ASSERT_NEAR(got[i + 3], c.a, 1e-6) << what;
    }
  }

  Image sourceImage;
};

TEST_F(BufferedRenderTest, GaussianBlursMatchTheReferenceWithAndWithoutTheFastApproximation) {
  // The rows vary one thing at a time before they combine them: the length, boxiness, angle,
  // aspect and then subsampling. {6, 0, 0, 2, 2} must look like a plain blur of 6, and {3, 0, 30,
  // 1, 2} halves the second pass from 4 taps to 2.
  const GaussianRow rows[] = {
      {0.5, 0, 0, 1, 1}, {3, 0, 0, 1, 1},   {6, 0, 0, 1, 1},   {15, 0, 0, 1, 1},   {3, 1, 0, 1, 1},
      {6, 1, 30, 1, 1},  {3, 0, 30, 1, 1},  {6, 0, 0, 0.5, 1}, {6, 0, 0, 2, 1},    {3, 0.5, 30, 2, 1},
      {6, 0, 0, 2, 2},   {3, 0, 30, 1, 2},
  };
  // One reference serves both settings of the fast switch, so at these lengths the approximation
  // has to agree with the full filter within the same small tolerance.
  for (const GaussianRow& row : rows)
    for (bool fast : {false, true}) {
      auto node = build(FluxelBufNode_GaussianBlur::create("gauss", nullptr));
      node->parameters()[0]->setBoolValue(fast);
      node->parameters()[1]->setFloatValue(float(row.amount));
      node->parameters()[2]->setFloatValue(float(row.boxiness));
      node->parameters()[3]->setFloatValue(float(row.angle));
      node->parameters()[4]->setFloatValue(float(row.aspect));
      // The context is shared by the iterations, so a row without subsampling stores an empty
      // value to clear what an earlier row may have left. The blur then runs as if the property
      // had never been set.
      context->setObjectForProperty(row.subsampling == 1 ? foundation::Value() : foundation::Value(row.subsampling),
                                    kFluxelRenderProperty_SubsamplingV);
      const std::string what = "Gaussian amount " + std::to_string(row.amount) + " boxiness " +
                               std::to_string(row.boxiness) + " angle " + std::to_string(row.angle) + " aspect " +
                               std::to_string(row.aspect) + " subsampling " + std::to_string(row.subsampling) +
                               (fast ? " fast" : "");
      ASSERT_TRUE(render()) << what;
      expectImage(gaussianReference(sourceImage, row), what);
    }
}

TEST_F(BufferedRenderTest, OneDBlursMatchTheReferenceAlongBothReductionAxes) {
  for (double amount : {2.0, 2.5, 10.0})
    for (double angle : {0.0, 45.0, 46.0})
      for (bool fast : {false, true}) {
        auto node = build(FluxelBufNode_1DBlur::create("oned", nullptr));
        node->parameters()[0]->setBoolValue(fast);
        node->parameters()[1]->setFloatValue(float(amount));
        node->parameters()[2]->setFloatValue(float(angle));
        const std::string what =
            "1D amount " + std::to_string(amount) + " angle " + std::to_string(angle) + (fast ? " fast" : "");
        ASSERT_TRUE(render()) << what;
        expectImage(oneDReference(sourceImage, amount, angle), what);
      }
}

TEST_F(BufferedRenderTest, MinMaxMatchesTheReference) {
  // Both signs are tried with an odd and an even number of taps: a magnitude of 2 gives 3 taps and
  // 3 gives 4, which has no middle tap.
  for (double size : {-3.0, -2.0, 2.0, 3.0})
    for (double angle : {0.0, 45.0})
      for (bool fast : {true, false}) {
        auto node = build(FluxelBufNode_2DMinMax::create("minmax", nullptr));
        node->parameters()[0]->setBoolValue(fast);
        node->parameters()[1]->setFloatValue(float(size));
        node->parameters()[2]->setFloatValue(float(angle));
        const std::string what =
            "min/max size " + std::to_string(size) + " angle " + std::to_string(angle) + (fast ? " fast" : "");
        ASSERT_TRUE(render()) << what;
        // The node's aspect parameter is left at its default, so the 1.0 passed here has to equal
        // that default.
        expectImage(minMaxReference(sourceImage, size, angle, 1.0), what);
      }
}

TEST_F(BufferedRenderTest, AConstantInputRendersItsColourEverywhere) {
  const FluxelNodeClass* colour = FluxelNodeRegistry::nodeClassNamed("Color");
  ASSERT_TRUE(colour);
  // Whatever the filter, equal samples must give the same value back: the blurs average them and
  // the minimum or maximum picks one of them. The negative blue component would show any clamping
  // to zero on the way.
  for (int kind = 0; kind < 3; ++kind) {
    Ref<FluxelNode> feeder = colour->makeNode("colour", nullptr);
    feeder->parameters()[0]->setFloatValue(0.25f);
    feeder->parameters()[1]->setFloatValue(0.5f);
    feeder->parameters()[2]->setFloatValue(-0.75f);
    Ref<FluxelConvBufNode> node;
    if (kind == 0) node = FluxelBufNode_GaussianBlur::create("g", nullptr);
    if (kind == 1) node = FluxelBufNode_1DBlur::create("b", nullptr);
    if (kind == 2) node = FluxelBufNode_2DMinMax::create("m", nullptr);
    tree = FluxelTree::create();
    link(feeder.get(), node.get());
    rendertest::finish(tree.get(), {node.get(), feeder.get()}, node.get());
    held = node;
    ASSERT_TRUE(render()) << kind;
    expectUniform(KRMakeRGBA(0.25, 0.5, -0.75, 1), "constant colour");
  }
}

TEST_F(BufferedRenderTest, AScalarInputIsBlurredAndSpreadToEveryChannel) {
  const FluxelNodeClass* scalar = FluxelNodeRegistry::nodeClassNamed("Scalar");
  ASSERT_TRUE(scalar);
  // The feeder is a Scalar node with its default settings. The blur takes the type of what is
  // connected to it, which the check of connectionType() below confirms.
  auto node = build(FluxelBufNode_GaussianBlur::create("g", nullptr), scalar->makeNode("scalar", nullptr));
  node->parameters()[1]->setFloatValue(3);
  EXPECT_EQ(node->connectionType(), kFluxelPortDataType_Scalar);
  ASSERT_TRUE(render());
  Image red = sourceImage;
  // The expected source repeats red in the other three channels, alpha included. Blurring this
  // image on the CPU therefore gives four equal channels, as a blurred scalar should.
  for (size_t i = 0; i < red.px.size(); i += 4) red.px[i + 1] = red.px[i + 2] = red.px[i + 3] = red.px[i];
  expectImage(gaussianReference(red, {3, 0, 0, 1, 1}), "scalar input");
}

TEST_F(BufferedRenderTest, ZeroLengthsPassTheImageThrough) {
  auto g = build(FluxelBufNode_GaussianBlur::create("g", nullptr));
  // An amount of 0 means a length of 1, a single tap at the pixel itself, so the source has to
  // come back unchanged, bright spot included.
  g->parameters()[1]->setFloatValue(0);
  tree->connectionsWereModified();
  ASSERT_TRUE(render());
  expectImage(sourceImage, "Blur amount 0");
  auto m = build(FluxelBufNode_2DMinMax::create("m", nullptr));
  m->parameters()[1]->setFloatValue(0);
  tree->connectionsWereModified();
  ASSERT_TRUE(render());
  expectImage(sourceImage, "Size 0");
}

TEST_F(BufferedRenderTest, TheFastApproximationAt400StaysCloseToTheFullPath) {
  // A length of 401 is far larger than this 64 by 48 image, so most samples fall beyond its edges.
  // The content varies slowly because the approximation is held to a coarse absolute tolerance of
  // 0.05 here.
  setSourceImage(smoothImage(64, 48));
  for (int kind = 0; kind < 2; ++kind) {
    kirontest::Pixels full, fast;
    // The full path is rendered first and becomes the yardstick for the fast one. No CPU reference
    // is involved, so this checks that the two paths agree, not that either is exact.
    for (bool approx : {false, true}) {
      Ref<FluxelConvBufNode> node;
      if (kind == 0) node = FluxelBufNode_GaussianBlur::create("g", nullptr);
      else node = FluxelBufNode_1DBlur::create("b", nullptr);
      node->parameters()[0]->setBoolValue(approx);
      node->parameters()[1]->setFloatValue(400);
      build(node);
      ASSERT_TRUE(render()) << kind << " " << approx;
      (approx ? fast : full) = kirontest::readSurface(surface);
    }
    for (size_t i = 0; i < full.size(); ++i) ASSERT_NEAR(fast[i], full[i], 0.05) << (kind ? "1D" : "Gaussian") << " " << i;
  }
}

// ----- caching

class BufferedCacheTest : public BufferedRenderTest {
 protected:
  // The provider gets the texture made by the base set-up, so it must be created after that. Its
  // input does not change with time, which is what allows a node fed by it to keep its result.
  void SetUp() override {
    BufferedRenderTest::SetUp();
    provider = rendertest::TestTextureProviderNode::make("provider");
    provider->probe->texture = texture;
  }
  template <class T>
  T* buildCached(Ref<T> node) {
    tree = FluxelTree::create();
    link(provider.get(), node.get());
    rendertest::finish(tree.get(), {node.get(), provider.get()}, node.get());
    // The caller receives a raw pointer, so the fixture keeps a reference that outlives the Ref
    // parameter.
    held = node;
    return node.get();
  }
  // The copy that the render plan renders.
  template <class T>
  T* rendered() {
    // Null while the engine has no plan, and also when the plan's root is of another class, so
    // callers render once before asking and then check the pointer.
    return engine->currentPlan() ? dynamic_cast<T*>(engine->currentPlan()->rootNode()) : nullptr;
  }
  Ref<rendertest::TestTextureProviderNode> provider;
};

TEST_F(BufferedCacheTest, ATimeInvariantInputIsBlurredOnce) {
  auto node = buildCached(FluxelBufNode_GaussianBlur::create("g", nullptr));
  node->parameters()[1]->setFloatValue(3);
  // The convolver's counter keeps running from one render to the next, so the tests compare
  // differences and never absolute values.
  const uint64_t before = KRConvolverGetRenderCount();
  ASSERT_TRUE(render());
  const uint64_t once = KRConvolverGetRenderCount();
  EXPECT_EQ(once - before, 2u);  // two passes
  ASSERT_TRUE(render());
  EXPECT_EQ(KRConvolverGetRenderCount(), once);
  expectImage(gaussianReference(sourceImage, {3, 0, 0, 1, 1}), "served from the cache");

  auto* copy = rendered<FluxelBufNode_GaussianBlur>();
  ASSERT_TRUE(copy);
  // The angle is changed on the plan's copy, not on the tree's node. The same copy with its filled
  // cache stays in use, and it has to notice by itself that the cached image no longer fits.
  copy->parameters()[3]->setFloatValue(30);  // the angle
  ASSERT_TRUE(render());
  EXPECT_EQ(KRConvolverGetRenderCount(), once + 2);
  expectImage(gaussianReference(sourceImage, {3, 0, 30, 1, 1}), "angle changed");

  // The surface's address is remembered, so that the check below can tell a cache that was kept
  // from an equal one made anew.
  KRSurfaceRef cache = copy->_cacheSurf;
  setOutputSize(9, 7);  // a new surface of the same size keeps the cache
  ASSERT_TRUE(render());
  EXPECT_EQ(copy->_cacheSurf, cache);
  EXPECT_EQ(KRConvolverGetRenderCount(), once + 2);
}

TEST_F(BufferedCacheTest, ANewOutputSizeRecreatesTheCacheAndAFailedRenderLeavesItDirty) {
  auto node = FailingGaussian::make();
  buildCached(node);
  // Set before the first render, so that the copy made for the plan already has the amount.
  node->parameters()[1]->setFloatValue(2);
  ASSERT_TRUE(render());
  auto* copy = rendered<FailingGaussian>();
  ASSERT_TRUE(copy);
  EXPECT_FALSE(copy->_cacheIsDirty);

  // A new size and a failing render: the new cache was never filled.
  setOutputSize(5, 4);
  // The surface is filled with white first. Otherwise a zero result could be what it held before,
  // and would not prove that the failed render cleared it.
  KRSurfaceClear(surface, KRMakeRGBA(1, 1, 1, 1));
  // This sets the switch on the tree's node. The plan's copy shares the same FailSwitch and so
  // fails too.
  node->switch_->fail = true;
  EXPECT_FALSE(render());
  EXPECT_EQ(engine->lastRenderingError(), kFluxelRenderError_BufferedNodeFailed);
  expectUniform(KRZeroRGBA, "a failed render shows nothing");
  // The cache was already recreated at 5 by 4 when the convolver failed. It must stay marked
  // dirty, or the next render would serve an image that was never drawn.
  ASSERT_TRUE(copy->_cacheSurf);
  EXPECT_TRUE(KRSurfaceMatchesSize(copy->_cacheSurf, KRMakeSize(5, 4)));
  EXPECT_TRUE(copy->_cacheIsDirty);

  node->switch_->fail = false;
  // Two more convolver passes show that the image was really rendered. The reference then scales 9
  // by 7 to 5 by 4 in its first pass and runs the second at 5 by 4.
  const uint64_t before = KRConvolverGetRenderCount();
  ASSERT_TRUE(render());
  EXPECT_EQ(KRConvolverGetRenderCount(), before + 2);  // rendered, not served
  // Rendered afresh at the new size, not a never-filled cache.
  expectImage(gaussianReference(sourceImage, {2, 0, 0, 1, 1}, 5, 4), "after the failed render");
}

TEST_F(BufferedCacheTest, MinMaxFollowsASizeThatChangesSignWithoutARevision) {
  const FluxelNodeClass* sliderClass = FluxelNodeRegistry::nodeClassNamed("Slider");
  ASSERT_TRUE(sliderClass);
  Ref<FluxelNode> slider = sliderClass->makeNode("slider", nullptr);
  slider->parameters()[0]->setIndexOfSelectedItem(1);  // "Slider 1"
  slider->valueChangedForParameter(slider->parameters()[0].get());
  auto node = FluxelBufNode_2DMinMax::create("m", nullptr);
  tree = FluxelTree::create();
  link(provider.get(), node.get());
  tree->addNode(slider.get());
  ASSERT_TRUE(node->connectParameterAtIndexToNodeOutputIndex(1, slider.get(), 0));
  rendertest::finish(tree.get(), {node.get(), provider.get()}, node.get());
  held = node;
  // Two numberings meet here: the slider's menu has "Slider 1" at item 1, while the context's
  // parameter names count from 0.
  const std::string sliderName = orvkit::OVXStandardParamName(orvkit::kOVXParamKindSlider, 0);
  context->setDoubleValueForParameterNamed(2, sliderName);
  ASSERT_TRUE(render());
  expectImage(minMaxReference(sourceImage, 2, 0, 1), "slider at 2: maximum");
  // The new value arrives through the context and not through an edit of the tree. The node must
  // still see that its size changed and switch from maximum to minimum, instead of serving the
  // cached maximum.
  context->setDoubleValueForParameterNamed(-2, sliderName);
  ASSERT_TRUE(render());
  expectImage(minMaxReference(sourceImage, -2, 0, 1), "slider at -2: minimum");
  // Going back to the first value catches a cache that would still hold the minimum.
  context->setDoubleValueForParameterNamed(2, sliderName);
  ASSERT_TRUE(render());
  expectImage(minMaxReference(sourceImage, 2, 0, 1), "slider back at 2");
}

// ----- a document of a retired class

// A "2D Min" written before the minimum/maximum class, renamed "Erode" (no
// "min" in its name): "Size" 2, "Angle" 0, "Vertical aspect" 1.
TEST_F(BufferedRenderTest, ARetiredMinimumDocumentOpensAndRendersAsAMinimum) {
  const char* data = std::getenv("CASCOR_TEST_DATA");
  ASSERT_TRUE(data);
  capitest::UTF16Path path(std::string(data) + "/legacy-2dmin-erode.cascor");
  capitest::Record err;
  CascorEffectRef effect = CascorEffectCreateFromFileAtPath(path.get(), &err);
  ASSERT_TRUE(effect) << err.description();
  // The tree belongs to the effect, and the fixture takes a reference of its own, so that render()
  // draws the document's tree.
  tree = Ref<FluxelTree>(CascorEffectGetNativeObj(effect));
  FluxelBufNode_2DMinMax* node = nullptr;
  for (auto& n : tree->allNodes())
    if (auto* m = dynamic_cast<FluxelBufNode_2DMinMax*>(n.get())) node = m;
  ASSERT_TRUE(node);
  EXPECT_EQ(node->name(), "Erode");
  ASSERT_EQ(node->parameterCount(), 4);
  // The current class tells a minimum by a negative size, so the old size of 2 has to be read as
  // -2. Since the node's name gives no hint, the sign must come from the stored class.
  EXPECT_EQ(node->parameters()[1]->floatValue(), -2.0f);
  ASSERT_TRUE(render());
  expectImage(minMaxReference(sourceImage, -2, 0, 1), "retired 2D Min");
  const std::optional<std::string> saved = FluxelDocument::dotCascorXMLDataRepresentation(*tree);
  ASSERT_TRUE(saved);
  EXPECT_NE(saved->find("FluxelBufNode_2DMinMax"), std::string::npos);
  // The old class name is a prefix of the new one, so a plain search for it would find
  // "FluxelBufNode_2DMinMax" as well. The enclosing tags make the search match the old name alone.
  EXPECT_EQ(saved->find("<string>FluxelBufNode_2DMin</string>"), std::string::npos);
  // The fixture's reference goes first, then the effect that the tree came from.
  tree.reset();
  CascorEffectRelease(effect);
}

// ----- values outside the ranges

TEST_F(BufferedRenderTest, HugeInfiniteAndNaNValuesRenderWithoutFailing) {
  const float values[] = {1e9f, INFINITY, -INFINITY, NAN};
  for (float v : values)
    for (int kind = 0; kind < 3; ++kind)
      for (int index = 1; index < 4; ++index) {
        Ref<FluxelConvBufNode> node;
        if (kind == 0) node = FluxelBufNode_GaussianBlur::create("g", nullptr);
        if (kind == 1) node = FluxelBufNode_1DBlur::create("b", nullptr);
        if (kind == 2) node = FluxelBufNode_2DMinMax::create("m", nullptr);
        // The node classes differ in their number of parameters, so an index past the last one is
        // skipped.
        if (index >= node->parameterCount()) continue;
        node->parameters()[0]->setBoolValue(index == 2);  // both roads
        node->parameters()[size_t(index)]->setFloatValue(v);
        build(node);
        // Success is the whole check. There is no meaningful reference image for an infinite or
        // NaN length, angle or boxiness.
        EXPECT_TRUE(render()) << node->className() << " parameter " << index << " = " << v;
      }
}

}  // namespace
