// The transform nodes rendered by the render engine on the real GL
// implementation (Mesa through EGL), on float images, against the CPU
// reference of quad draws (tests/buffered/QuadReference.h): interior pixels
// closely, pixels whose centre sits on the quad's outline skipped.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "cascor/CascorNodeClasses.h"
#include "engine/FluxelKRMultipassRender.h"
#include "engine/FluxelKRSurfaceRequester.h"
#include "engine/FluxelNodeRegistry.h"
#include "engine/FluxelTextureSourceNode.h"
#include "nodes/buffered/FluxelBufNode_2DTransform.h"
#include "nodes/buffered/FluxelBufNode_3DTransform.h"
#include "nodes/buffered/FluxelBufNode_PlaceOver.h"
#include "platform/orvkit/OVXRenderContext.h"
#include "tests/buffered/QuadReference.h"
#include "tests/engine/render/RenderTestNodes.h"
#include "tests/kiron/KironTestSupport.h"

using convref::Image;
using foundation::Ref;

namespace {

// Every pixel different, opaque, smooth enough for bilinear sampling.
Image codedImage(int w, int h) {
  Image im(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float* p = im.at(x, y);
      p[0] = float(x) / w;
      p[1] = float(y) / h;
      // Blue alternates between 0.25 and 0.75 like a chessboard, so an image that lands one pixel
      // off in x or y misses by 0.5 in this channel, far beyond the tolerances used below.
      p[2] = 0.25f + 0.5f * float((x + y) % 2);
      p[3] = 1.0f;
    }
  return im;
}

Image uniformImage(int w, int h, std::array<float, 4> c) {
  Image im(w, h);
  // The pixels are interleaved RGBA, so the index modulo 4 picks the channel.
  for (size_t i = 0; i < im.px.size(); ++i) im.px[i] = c[i % 4];
  return im;
}

// Fixture that keeps three things in step: the CPU images the references are computed from, the
// textures bound to the render context, and an output surface as large as image 0. A test builds a
// tree around one node, sets parameters by index, calls render() and reads the surface back.
// Parameter indices are positions in the node's own list, so reordering a node's parameters breaks
// these tests.
class TransformRenderTest : public kirontest::GPUTest {
 protected:
  // The node classes are registered here because colorNode() looks its class up by name. The
  // context has to exist before setImage(), which binds the texture to it, and that same call also
  // creates the first output surface.
  void SetUp() override {
    GPUTest::SetUp();
    CascorRegisterNodeClasses();
    context = foundation::make<orvkit::OVXRenderContext>();
    engine = FluxelKRMultipassRender::createWithSurfacePool(nullptr);
    setImage(0, codedImage(8, 8));
  }
  // The engine, tree and context go before the textures and surface they work with, and all of it
  // goes before the base class tears down its GPU state.
  void TearDown() override {
    engine.reset();
    tree.reset();
    context.reset();
    KRSurfaceRelease(surface);
    for (KRTextureRef t : textures) KRTextureRelease(t);
    GPUTest::TearDown();
  }
  // Replaces the CPU copy, the texture and the context's binding together, so the reference and
  // the render read the same data. Changing images[] alone leaves the old pixels on the GPU until
  // this is called again. On the first call for a unit the slot still holds nullptr.
  void setImage(int unit, const Image& im) {
    images[unit] = im;
    KRTextureRelease(textures[unit]);
    textures[unit] = kirontest::makeFloatTexture(im.w, im.h, im.px);
    context->setKRTextureForIndex(textures[unit], unit);
    // The output follows the foreground or main input on unit 0. Images on other units leave it
    // alone, so they may be set in any order.
    if (unit == 0) setOutputSize(im.w, im.h);
  }
  // width and height must stay equal to the surface's size: render() takes its rectangle from them
  // and expectMatches() its row stride.
  void setOutputSize(int w, int h) {
    KRSurfaceRelease(surface);
    surface = KRSurfaceCreate(w, h, kKRPixelFormat_RGBAFloat, nullptr);
    width = w;
    height = h;
  }
  // A failed ASSERT returns from this helper alone; the caller carries on with the failure
  // recorded. Such assertions need a function returning void, which is why the result isn't passed
  // back.
  static void link(FluxelNode* from, FluxelNode* to, int input = 0) {
    ASSERT_TRUE(to->connectInputAtIndexToNodeOutputIndex(input, from, 0));
  }
  // Relies on the source being the first node of the tree, so a tree must have been created before
  // this is called.
  FluxelNode* source() { return tree->allNodes().front().get(); }
  // A tree: source (or `feeder`) -> node -> output.
  template <class T>
  T* build(Ref<T> node, Ref<FluxelNode> feeder = nullptr) {
    // Each call starts a new tree, so parameters set on an earlier node don't carry over. Callers
    // set parameters on the returned node afterwards.
    tree = FluxelTree::create();
    std::vector<FluxelNode*> nodes{node.get()};
    if (feeder) {
      // A feeder without inputs, such as a generator, is connected to the node alone; the tree's
      // source then stays unlinked.
      if (feeder->inputCount() > 0) link(source(), feeder.get());
      link(feeder.get(), node.get());
      nodes.push_back(feeder.get());
    } else {
      link(source(), node.get());
    }
    rendertest::finish(tree.get(), nodes, node.get());
    // This reference keeps the returned raw pointer valid until the next build replaces it.
    held = node;
    return node.get();
  }
  // Made through the registry by class name, so the test needs no header for this node. The first
  // four parameters are taken as red, green, blue and alpha.
  Ref<FluxelNode> colorNode(std::array<float, 4> c) {
    const FluxelNodeClass* k = FluxelNodeRegistry::nodeClassNamed("Color");
    EXPECT_TRUE(k);
    Ref<FluxelNode> n = k->makeNode("colour", nullptr);
    for (int i = 0; i < 4; ++i) n->parameters()[size_t(i)]->setFloatValue(c[size_t(i)]);
    return n;
  }
  // Draws over the whole surface and hands back the engine's success flag, so a test can tell a
  // failed render from wrong pixels.
  bool render() {
    return engine->krRenderTreeInSurfaceOutputRectRenderContextSideBusDelegate(
        tree.get(), surface, KRMakeRect(0, 0, width, height), context.get(), nullptr);
  }
  kirontest::Pixels pixels() { return kirontest::readSurface(surface); }
  // Compares every certain pixel; answers how many were compared.
  int expectMatches(const quadref::Result& want, const std::string& what, double tolerance = 1e-5) {
    // Stops at the first channel out of tolerance, so a misplaced image gives one message instead
    // of hundreds. The count is then partial. Callers can check it against a minimum, which
    // catches a reference that marks nearly everything uncertain and would otherwise pass with
    // nothing compared.
    const kirontest::Pixels got = pixels();
    int compared = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        if (want.uncertain[size_t(y) * width + x]) continue;
        ++compared;
        for (int c = 0; c < 4; ++c) {
          const size_t i = (size_t(y) * width + x) * 4 + c;
          EXPECT_NEAR(got[i], want.image.px[i], tolerance)
              << what << " at (" << x << ", " << y << ") channel " << c;
          if (std::fabs(got[i] - want.image.px[i]) > tolerance) return compared;
        }
      }
    return compared;
  }

  // Indexed by texture unit counted from 0, in parallel with textures.
  std::array<Image, 8> images;
  std::array<KRTextureRef, 8> textures{};
  KRSurfaceRef surface = nullptr;
  int width = 0, height = 0;
  Ref<orvkit::OVXRenderContext> context;
  Ref<FluxelKRMultipassRender> engine;
  Ref<FluxelTree> tree;
  Ref<FluxelNode> held;
};

// ----- 2D Transform

TEST_F(TransformRenderTest, TwoDTransformsMatchTheReference) {
  // Each row changes few values from the defaults, so a failure points at one parameter. Quality 0
  // is compared with a single-sample reference, 1 to 3 with a supersampled one.
  struct Row {
    const char* what;
    float tx, ty, sx, sy, rotation;
    int quality;
  } rows[] = {
      {"defaults", 0, 0, 1, 1, 0, 0},
      {"X translation 0.25", 0.25f, 0, 1, 1, 0, 0},
      {"Y translation -0.25", 0, -0.25f, 1, 1, 0, 0},
      {"scale 0.5", 0, 0, 0.5f, 0.5f, 0, 0},
      {"X scale -1", 0, 0, -1, 1, 0, 0},
      {"rotation 90", 0, 0, 1, 1, 90, 0},
      {"rotation 360", 0, 0, 1, 1, 360, 0},
      {"rotation -360", 0, 0, 1, 1, -360, 0},
      {"rotation 0.002", 0, 0, 1, 1, 0.002f, 0},
      {"rotation 30", 0.1f, 0, 0.75f, 1, 30, 0},
      {"rotation 30 low", 0, 0, 1, 1, 30, 1},
      {"rotation 30 high", 0, 0, 1, 1, 30, 2},
      {"rotation 30 best", 0, 0, 1, 1, 30, 3},
  };
  for (const Row& row : rows) {
    auto node = build(FluxelBufNode_2DTransform::create("t", nullptr));
    node->parameters()[0]->setFloatValue(row.tx);
    node->parameters()[1]->setFloatValue(row.ty);
    node->parameters()[2]->setFloatValue(row.sx);
    node->parameters()[3]->setFloatValue(row.sy);
    node->parameters()[4]->setIndexOfSelectedItem(row.quality);
    node->parameters()[5]->setFloatValue(row.rotation);
    tree->connectionsWereModified();
    ASSERT_TRUE(render()) << row.what;
    quadref::Quad q;
    if (FluxelBufNode_2DTransform::isUnrotated(row.rotation)) {
      // Scaling keeps the image's centre in place. With scale 0.5 the left edge is 0 - (4 - 8) / 2
      // = 2 and the width 4, so pixels 2 to 6 are covered. With X scale -1 it starts at 0 - (-8 -
      // 8) / 2 = 8 with width -8, which runs back to 0 and mirrors the image.
      q = quadref::rectQuad(row.tx * 8 - (row.sx * 8 - 8) / 2, row.ty * 8 - (row.sy * 8 - 8) / 2, row.sx * 8,
                            row.sy * 8);
    } else {
      // The same rectangle, written from its centre. For the row with translation 0.1 and X scale
      // 0.75 the centre is at 4.8 and the width 6, so the left edge is 1.8 before the turn.
      const double w = double(row.sx) * 8, h = double(row.sy) * 8;
      q = quadref::rotated(quadref::rectQuad((row.tx + 0.5) * 8 - w / 2, (row.ty + 0.5) * 8 - h / 2, w, h),
                           row.rotation);
    }
    quadref::Result want;
    if (row.quality == 0) {
      want = quadref::rasterise(images[0], q, 8, 8, true);
    } else {
      // The reference takes its sample count and offsets from the node's own functions, so both
      // average the same positions. A change of the jitter table therefore moves both sides and
      // isn't caught here.
      const int n = int(FluxelAABufNode::sampleCountForQuality(row.quality));
      std::unique_ptr<float[][2]> jitter(new float[size_t(n)][2]);
      FluxelAABufNode::_createJitterValuesInArray(jitter.get(), n);
      want = quadref::supersampled(images[0], q, 8, 8, jitter.get(), n);
    }
    // Sampling between texels is interpolated in the GL implementation's
    // precision; on texel centres it is exact.
    const bool aligned = row.rotation == 0 || FluxelBufNode_2DTransform::isUnrotated(row.rotation) ||
                         row.rotation == 90;
    // Scale 0.5 is axis-aligned but gets the loose tolerance: the output centre 2.5 maps to (2.5 -
    // 2) / 4 * 8 = 1.0, midway between the texel centres 0.5 and 1.5. More than 30 of the 64
    // pixels must be compared, transparent ones included.
    EXPECT_GT(expectMatches(want, row.what, aligned && row.sx != 0.5f ? 1e-6 : 2e-3), 30) << row.what;
  }
}

TEST_F(TransformRenderTest, TwoDTransformOfAConstantFillsThePlacedRectangle) {
  for (float rotation : {0.0f, 90.0f}) {
    auto node = build(FluxelBufNode_2DTransform::create("t", nullptr), colorNode({0.25f, 0.5f, 0.75f, 1}));
    node->parameters()[0]->setFloatValue(0.25f);
    node->parameters()[3]->setFloatValue(0.5f);
    node->parameters()[5]->setFloatValue(rotation);
    tree->connectionsWereModified();
    ASSERT_TRUE(render());
    // Translation 0.25 moves the rectangle 2 pixels right, and Y scale 0.5 leaves 4 rows starting
    // at 2. It spans x from 2 to 10, so the unrotated one is cut off at the output's right edge.
    quadref::Quad q = rotation == 0 ? quadref::rectQuad(2, 2, 8, 4) : quadref::rotated(quadref::rectQuad(2, 2, 8, 4), 90);
    // A constant input has no texture to sample, so the reference gets an empty image and the fill
    // colour instead.
    expectMatches(quadref::rasterise(Image(), q, 8, 8, false, {0.25f, 0.5f, 0.75f, 1}), "constant input", 1e-6);
  }
}

TEST_F(TransformRenderTest, TwoDTransformSurvivesValuesThatAreNotFinite) {
  // 1e30 is finite itself but large enough to overflow a float once it is squared, so it tests the
  // arithmetic after the input has been read. Here the picture may be anything, as long as the
  // render succeeds and its pixels are finite.
  for (float bad : {NAN, INFINITY, 1e30f}) {
    for (int param : {0, 2, 5}) {
      auto node = build(FluxelBufNode_2DTransform::create("t", nullptr));
      node->parameters()[size_t(param)]->setFloatValue(bad);
      tree->connectionsWereModified();
      ASSERT_TRUE(render()) << param << " = " << bad;
      for (float v : pixels()) ASSERT_TRUE(std::isfinite(v)) << param << " = " << bad;
    }
  }
  // NaN and inf read as the default: the image is left where it was.
  auto node = build(FluxelBufNode_2DTransform::create("t", nullptr));
  node->parameters()[5]->setFloatValue(NAN);
  // A valid translation beside the NaN rotation shows that just the bad value is replaced: the
  // image still moves by 0.25 * 8 = 2 pixels.
  node->parameters()[0]->setFloatValue(0.25f);
  tree->connectionsWereModified();
  ASSERT_TRUE(render());
  expectMatches(quadref::rasterise(images[0], quadref::rectQuad(2, 0, 8, 8), 8, 8, true), "NaN rotation", 1e-6);
}

// Calls the antialiasing step directly, without a tree or engine, so that the node's accumulator
// can be inspected between renders.
TEST_F(TransformRenderTest, TheAccumulatorIsKeptAtOneSizeAndMadeAgainForAnother) {
  auto node = FluxelBufNode_2DTransform::create("t", nullptr);
  auto session = foundation::make<FluxelKRSurfaceRequester>(surface, nullptr, nullptr);
  KRDrawContextRef context = KRDrawContextWithTexture(KRDrawContextCreate(), textures[0]);
  KRVertexXYUV quad[4];
  KRSetQuadVerticesXYUV(quad, KRMakeRect(1, 1, 6, 6), KRUnitRect);
  auto renderAt = [&](double w, double h) {
    // The returned surface belongs to the caller. Releasing it before the next call is what lets
    // the accumulator use the same surface again, which the creation count below checks.
    KRSurfaceRef mean = node->_renderAntialiasedXYUVQuad(quad, context, 1, KRMakeSize(w, h), session.get());
    EXPECT_NE(mean, nullptr);
    EXPECT_TRUE(KRSurfaceMatchesSize(mean, KRMakeSize(w, h)));
    KRSurfaceRelease(mean);
    return node->accumulator();
  };
  KRAccumulatorRef first = renderAt(8, 8);
  EXPECT_EQ(renderAt(8, 8), first);
  EXPECT_EQ(KRAccumulatorGetSurfaceCreationCount(first), 1);  // its result surface is reused too
  KRAccumulatorRef other = renderAt(16, 12);
  EXPECT_TRUE(KRAccumulatorMatchesSize(other, KRMakeSize(16, 12)));
  // Compared by size and not by pointer, because a new accumulator may be allocated at the address
  // of one already freed.
  EXPECT_FALSE(KRAccumulatorMatchesSize(renderAt(8, 8), KRMakeSize(16, 12)));
  KRDrawContextRelease(context);
}

// ----- 3D Transform

// Columns and rows of the middle row and column covered with alpha 1.
std::pair<int, int> coverage(const kirontest::Pixels& p, int w, int h) {
  // Counts along two lines through the centre, which gives a centred square's width and height.
  // The threshold of 0.5 turns partly covered edge pixels into a plain yes or no.
  int across = 0, down = 0;
  for (int x = 0; x < w; ++x) across += p[(size_t(h / 2) * w + x) * 4 + 3] > 0.5f;
  for (int y = 0; y < h; ++y) down += p[(size_t(y) * w + w / 2) * 4 + 3] > 0.5f;
  return {across, down};
}

TEST_F(TransformRenderTest, ThreeDDefaultsShowASquareOfTheExpectedSide) {
  // A square of side 1 seen from distance 2 with a half angle of 25 degrees reaches 0.5 / (2 * tan
  // 25°) = 0.536 of the way from the centre to the top edge. That is 26.8 of 50 pixels, so the
  // full side is 53.6.
  const double side = 100 / (4 * std::tan(25 * M_PI / 180));  // 53.6 pixels
  // The height stays 100 while the width doubles. The side must not change, which shows that the
  // projection follows the height and corrects for the aspect ratio.
  for (int w : {100, 200}) {
    setImage(0, uniformImage(w, 100, {1, 1, 1, 1}));
    build(FluxelBufNode_3DTransform::create("d", nullptr));
    ASSERT_TRUE(render()) << w;
    const auto p = pixels();
    const auto [across, down] = coverage(p, w, 100);
    EXPECT_NEAR(across, side, 1.0) << w;
    EXPECT_EQ(across, down) << w;
    const float* centre = &p[(size_t(50) * w + w / 2) * 4];
    EXPECT_EQ(centre[0], 1.0f);
    EXPECT_EQ(centre[3], 1.0f);
    EXPECT_EQ(p[3], 0.0f);  // a corner stays transparent
  }
}

TEST_F(TransformRenderTest, ThreeDRotationsTurnTheImage) {
  setImage(0, codedImage(16, 16));
  auto reference = [&](float rx, float ry, float rz) {
    auto node = build(FluxelBufNode_3DTransform::create("d", nullptr));
    node->parameters()[4]->setFloatValue(rx);
    node->parameters()[5]->setFloatValue(ry);
    node->parameters()[6]->setFloatValue(rz);
    // At size 2 the square reaches 1 / (2 * tan 25°) = 1.07 times the distance from the centre to
    // the edge, so it fills the output and nearly all pixels can be compared.
    node->parameters()[7]->setFloatValue(2);
    node->parameters()[8]->setFloatValue(2);
    EXPECT_TRUE(render());
    return pixels();
  };
  const auto plain = reference(0, 0, 0), mirrored = reference(0, 180, 0), turned = reference(0, 0, 90);
  int compared = 0;
  for (int y = 2; y < 14; ++y)
    for (int x = 2; x < 14; ++x) {
      const float* p = &plain[(size_t(y) * 16 + x) * 4];
      // Half a turn about Y swaps left and right: plain column 2 is found in mirrored column 13,
      // in the same row.
      const float* m = &mirrored[(size_t(y) * 16 + (15 - x)) * 4];
      const float* t = &turned[(size_t(x) * 16 + (15 - y)) * 4];  // turned (15 - y, x) = plain (x, y)
      // Pixels that aren't fully opaque in all three renders lie on or outside an edge and say
      // nothing about orientation. The count after the loops makes sure enough of the 144
      // candidates are left.
      if (p[3] < 1 || m[3] < 1 || t[3] < 1) continue;
      ++compared;
      for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(p[c], m[c], 2e-3) << "Y rotation 180 at " << x << "," << y;
        EXPECT_NEAR(p[c], t[c], 2e-3) << "Z rotation 90 at " << x << "," << y;
      }
    }
  EXPECT_GT(compared, 50);
}

TEST_F(TransformRenderTest, ThreeDOfAConstantFillsTheSquareWithItsColour) {
  // The transform is fed by the colour node, so this image serves to size the output to 100 by
  // 100, for which the side of 53.6 holds.
  setImage(0, uniformImage(100, 100, {1, 1, 1, 1}));
  build(FluxelBufNode_3DTransform::create("d", nullptr), colorNode({0.25f, 0.5f, 0.75f, 1}));
  ASSERT_TRUE(render());
  const auto p = pixels();
  const float* centre = &p[(size_t(50) * 100 + 50) * 4];
  // Exact comparison works because 0.25, 0.5 and 0.75 have exact float values and the fill needs
  // no interpolation.
  EXPECT_EQ(centre[0], 0.25f);
  EXPECT_EQ(centre[1], 0.5f);
  EXPECT_EQ(centre[2], 0.75f);
  EXPECT_EQ(centre[3], 1.0f);
  EXPECT_NEAR(coverage(p, 100, 100).first, 53.6, 1.0);
  EXPECT_EQ(p[3], 0.0f);
}

TEST_F(TransformRenderTest, ThreeDSamplesMoveByTheirSubPixelOffsetAtEveryDepth) {
  // A white square at two depths; the antialiased middle row holds, per
  // pixel, the share of sample positions inside the projected square.
  setImage(0, uniformImage(32, 32, {1, 1, 1, 1}));
  int fractional = 0;
  for (float tz : {0.0f, -1.5f}) {
    for (int quality : {1, 3}) {
      auto node = build(FluxelBufNode_3DTransform::create("d", nullptr));
      node->parameters()[0]->setIndexOfSelectedItem(quality);
      node->parameters()[3]->setFloatValue(tz);
      node->parameters()[7]->setFloatValue(0.9f);
      ASSERT_TRUE(render());
      const auto p = pixels();
      // The camera stands 2 units from the origin on the positive side, so a translation of -1.5
      // puts the square 3.5 away. For width 0.9 the half extent is 0.483 at depth 0, with edges at
      // columns 8.28 and 23.72, and 0.276 at depth -1.5, with edges at 11.59 and 20.41. An offset
      // applied before the perspective division would shrink with distance and fail at one of the
      // depths.
      const double f = 1 / std::tan(25 * M_PI / 180), distance = 2 - double(tz);
      const double half = 0.9f / 2 * f / distance;  // in normalised device units
      const double left = (1 - half) / 2 * 32, right = (1 + half) / 2 * 32;
      const int n = int(FluxelAABufNode::sampleCountForQuality(quality));
      std::unique_ptr<float[][2]> jitter(new float[size_t(n)][2]);
      FluxelAABufNode::_createJitterValuesInArray(jitter.get(), n);
      for (int x = 0; x < 32; ++x) {
        int inside = 0;
        bool uncertain = false;
        for (int i = 0; i < n; ++i) {
          // Offsets lie around 0.5, so subtracting it centres them. Moving the square right by
          // 0.25 equals moving the sample left by 0.25, hence the minus: jitter 0.75 samples pixel
          // x at x + 0.25.
          const double at = x + 0.5 - double(jitter[i][0] - 0.5f);  // the shifted square seen from the centre
          inside += at >= left && at < right;
          // The rasteriser places vertices on a sub-pixel grid (1/256 on llvmpipe).
          uncertain = uncertain || std::fabs(at - left) < 0.01 || std::fabs(at - right) < 0.01;
        }
        // One sample too close to an edge spoils the whole pixel, since it could change the share
        // by 1 / n.
        if (uncertain) continue;
        const double want = double(inside) / n;
        fractional += want > 0 && want < 1;
        EXPECT_NEAR(p[(size_t(16) * 32 + x) * 4 + 3], want, 1e-5) << "depth " << tz << " quality " << quality
                                                                 << " column " << x;
      }
    }
  }
  // Without partly covered pixels the comparison would hold for a render with no antialiasing at
  // all, so some are required over the four renders.
  EXPECT_GE(fractional, 4);
}

TEST_F(TransformRenderTest, ThreeDSurvivesDegenerateCameras) {
  setImage(0, codedImage(16, 12));
  // Parameter index and value. Z translation (3) of 2 puts the square at the camera's own distance
  // and 1.999 just in front of it; X rotation (4) of 90 turns it edge-on and 95 shows its back.
  // These are cases where a projection may divide by zero or nearly so.
  struct Row {
    int param;
    float value;
  } rows[] = {{9, 0}, {9, 180}, {9, NAN}, {3, 2}, {3, 1.999f}, {4, 90}, {4, 95}, {7, 1e30f}, {5, INFINITY}};
  for (const Row& row : rows)
    for (int quality : {0, 1}) {
      auto node = build(FluxelBufNode_3DTransform::create("d", nullptr));
      node->parameters()[0]->setIndexOfSelectedItem(quality);
      node->parameters()[size_t(row.param)]->setFloatValue(row.value);
      ASSERT_TRUE(render()) << row.param << " = " << row.value;
      for (float v : pixels()) ASSERT_TRUE(std::isfinite(v)) << row.param << " = " << row.value;
    }
}

TEST_F(TransformRenderTest, ThreeDStereoEyesSeeTheSquareFromEachSide) {
  setImage(0, uniformImage(200, 100, {1, 1, 1, 1}));
  context->setObjectForProperty(foundation::Value(true), "supportsStereo3D");
  auto node = build(FluxelBufNode_3DTransform::create("d", nullptr));
  node->parameters()[10]->setFloatValue(10);  // e = 0.05
  node->parameters()[11]->setFloatValue(1);   // each eye looks straight ahead
  // First column of the middle row covered by the square, or -1 when nothing is drawn there.
  auto leftmost = [&] {
    const auto p = pixels();
    for (int x = 0; x < 200; ++x)
      if (p[(size_t(50) * 200 + x) * 4 + 3] > 0.5f) return x;
    return -1;
  };
  ASSERT_TRUE(render());
  const int left = leftmost();
  // The same node is rendered again without a rebuild, so the eye has to be read from the context
  // at each render. Until this property is set, the render counts as the left eye.
  context->setObjectForProperty(foundation::Value(true), "isStereo3DRightEye");
  ASSERT_TRUE(render());
  const int right = leftmost();
  // Seen from x = -0.05 the square sits right of centre.
  EXPECT_GT(left, right);
}

// ----- Place Over

class PlaceOverRenderTest : public TransformRenderTest {
 protected:
  void SetUp() override {
    TransformRenderTest::SetUp();
    setImage(0, codedImage(8, 8));
    Image alpha(8, 8), back(8, 8);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        float* a = alpha.at(x, y);
        // Red runs from 0 in one corner to 14 / 14 = 1 in the opposite one, so the mask covers its
        // full range.
        a[0] = float(x + y) / 14;
        a[1] = a[2] = 0.9f;  // only red counts
        a[3] = 1;
        float* b = back.at(x, y);
        b[0] = 0.5f;
        b[1] = float(y) / 8;
        b[2] = float(x) / 16;
        b[3] = 0.25f + float(x) / 16;
      }
    setImage(1, alpha);
    setImage(2, back);
    // Half-transparent foreground, so every formula shows.
    for (size_t i = 3; i < images[0].px.size(); i += 4) images[0].px[i] = 0.25f + 0.05f * float(i % 7);
    // The loop above changed just the CPU copy; this uploads it.
    setImage(0, images[0]);
  }
  // Place Over fed by: foreground source (or a colour), alpha (none, a
  // colour or source 2), background (none, a colour or source 3).
  FluxelBufNode_PlaceOver* place(Ref<FluxelNode> foreground, Ref<FluxelNode> alpha, Ref<FluxelNode> background) {
    // Does the job of build() for a node with three inputs. A null foreground stands for the
    // tree's own source, while a null alpha or background leaves that input unconnected.
    tree = FluxelTree::create();
    auto node = FluxelBufNode_PlaceOver::create("p", nullptr);
    std::vector<FluxelNode*> nodes{node.get()};
    auto add = [&](Ref<FluxelNode> n, int input) {
      if (!n) return;
      nodes.push_back(n.get());
      link(n.get(), node.get(), input);
      // Feeders collect over repeated calls and are kept until the fixture ends or a test assigns
      // the list.
      feeders.push_back(n);
    };
    if (foreground) add(foreground, 0);
    else link(source(), node.get(), 0);
    add(alpha, 1);
    add(background, 2);
    rendertest::finish(tree.get(), nodes, node.get());
    held = node;
    return node.get();
  }
  // Units count from 0 in this fixture and from 1 in the node, so sourceNode(2) reads images[2].
  Ref<FluxelNode> sourceNode(int unit) { return FluxelTextureSourceNode::createWithTextureUnit("s", unit + 1); }
  std::vector<Ref<FluxelNode>> feeders;
};

TEST_F(PlaceOverRenderTest, CombinesFollowTheShaderTable) {
  // The grey's red differs from its other channels, so a constant alpha read from the wrong
  // channel fails too.
  const std::array<float, 4> grey = {0.5f, 0.3f, 0.3f, 0.3f}, bgColour = {0.1f, 0.2f, 0.3f, 0.8f};
  for (int alphaKind : {0, 1})          // 0 constant grey, 1 texture
    for (int backKind : {0, 1, 2})      // 0 none, 1 constant, 2 texture
      for (bool premultiplied : {true, false}) {
        auto node = place(nullptr, alphaKind ? sourceNode(1) : colorNode(grey),
                          backKind == 0 ? nullptr : backKind == 1 ? colorNode(bgColour) : sourceNode(2));
        node->parameters()[0]->setBoolValue(premultiplied);
        const std::string what = std::string(alphaKind ? "alpha texture" : "constant alpha") +
                                 (backKind == 0 ? ", no background" : backKind == 1 ? ", constant background"
                                                                                     : ", background texture") +
                                 (premultiplied ? ", premultiplied" : ", straight");
        ASSERT_TRUE(render()) << what;
        const auto got = pixels();
        for (int i = 0; i < 64; ++i) {
          const float* l = &images[0].px[size_t(i) * 4];
          const float m = alphaKind ? images[1].px[size_t(i) * 4] : grey[0];
          std::array<float, 4> b{};
          if (backKind == 1) b = bgColour;
          if (backKind == 2) std::copy_n(&images[2].px[size_t(i) * 4], 4, b.begin());
          std::array<float, 4> want{};
          // Effective coverage: foreground alpha times mask. With foreground 0.5 at alpha 0.4,
          // mask 0.5 and background 0.1, k is 0.2. Premultiplied gives 0.5 * 0.5 + 0.1 * 0.8 =
          // 0.33, straight gives 0.5 * 0.2 + 0.1 * 0.8 = 0.18. The result's alpha is the same in
          // both modes.
          const float k = l[3] * m;
          // With nothing to blend over, the mask scales all four channels and the premultiplied
          // setting makes no difference.
          if (backKind == 0) {
            for (int c = 0; c < 4; ++c) want[c] = l[c] * m;
          } else if (premultiplied) {
            for (int c = 0; c < 4; ++c) want[c] = l[c] * m + b[c] * (1 - k);
          } else {
            for (int c = 0; c < 3; ++c) want[c] = l[c] * k + b[c] * (1 - k);
            want[3] = k + b[3] * (1 - k);
          }
          for (int c = 0; c < 4; ++c)
            ASSERT_NEAR(got[size_t(i) * 4 + c], want[c], 1e-5) << what << " pixel " << i << " channel " << c;
        }
      }
}

TEST_F(PlaceOverRenderTest, TheDirectPathBlendsOverTheBackground) {
  for (bool premultiplied : {true, false}) {
    auto node = place(nullptr, nullptr, sourceNode(2));
    node->parameters()[0]->setBoolValue(premultiplied);
    ASSERT_TRUE(render());
    const auto got = pixels();
    for (int i = 0; i < 64; ++i) {
      const float* l = &images[0].px[size_t(i) * 4];
      const float* b = &images[2].px[size_t(i) * 4];
      for (int c = 0; c < 4; ++c) {
        // The table's formulas with a mask of 1. Alpha is never multiplied by itself, so channel 3
        // uses the premultiplied form in both modes.
        const float want = premultiplied || c == 3 ? l[c] + b[c] * (1 - l[3]) : l[c] * l[3] + b[c] * (1 - l[3]);
        ASSERT_NEAR(got[size_t(i) * 4 + c], want, 1e-5) << premultiplied << " pixel " << i << " channel " << c;
      }
    }
  }
}

TEST_F(PlaceOverRenderTest, AConstantForegroundOverAConstantBackground) {
  const std::array<float, 4> fg = {1, 0.5f, 0.25f, 1}, bg = {0, 0, 1, 1};
  auto node = place(colorNode(fg), nullptr, colorNode(bg));
  // Half scale on both axes leaves a centred 4 by 4 square, columns and rows 2 to 5. Both colours
  // are opaque, so blending yields one or the other exactly.
  node->parameters()[4]->setFloatValue(0.5f);
  node->parameters()[5]->setFloatValue(0.5f);
  ASSERT_TRUE(render());
  const auto got = pixels();
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
      for (int c = 0; c < 4; ++c)
        EXPECT_EQ(got[(size_t(y) * 8 + x) * 4 + c], inside ? fg[c] : bg[c]) << x << "," << y;
    }
}

TEST_F(PlaceOverRenderTest, HalfScaleLandsInTheMiddleOnTransparent) {
  // Puts the opaque image back in place of the half-transparent one, so the result doesn't depend
  // on the premultiplied setting and can be compared with the plain reference.
  setImage(0, codedImage(8, 8));
  auto node = place(nullptr, nullptr, nullptr);
  node->parameters()[4]->setFloatValue(0.5f);
  node->parameters()[5]->setFloatValue(0.5f);
  ASSERT_TRUE(render());
  expectMatches(quadref::rasterise(images[0], quadref::rectQuad(2, 2, 4, 4), 8, 8, true), "half scale", 2e-3);
}

TEST_F(PlaceOverRenderTest, HostPointsPlaceTheForeground) {
  setImage(0, codedImage(8, 8));
  context->setDoubleValueForParameterNamed(0.25, "Pos.x");
  context->setDoubleValueForParameterNamed(0.75, "Pos.y");
  context->setDoubleValueForParameterNamed(90, "Turn");
  auto node = place(nullptr, nullptr, nullptr);
  node->parameters()[4]->setFloatValue(0.5f);
  node->parameters()[5]->setFloatValue(0.5f);
  // These parameters hold names, not numbers. The point "Pos" is looked up as "Pos.x" and "Pos.y"
  // in the context, the angle under its own name.
  node->parameters()[7]->setStringValue("Pos");
  node->parameters()[9]->setStringValue("Turn");
  ASSERT_TRUE(render());
  // The point (0.25, 0.75) of an 8 pixel output is (2, 6). It becomes the centre of the 4 by 4
  // foreground, whose corner is then (0, 4).
  const quadref::Quad q = quadref::rotated(quadref::rectQuad(0, 4, 4, 4), 90);
  expectMatches(quadref::rasterise(images[0], q, 8, 8, true), "host point", 2e-3);
}

TEST_F(PlaceOverRenderTest, AntialiasingTakesTheCompositePath) {
  auto node = place(nullptr, nullptr, sourceNode(2));
  node->parameters()[1]->setIndexOfSelectedItem(2);
  node->parameters()[4]->setFloatValue(0.5f);
  node->parameters()[6]->setFloatValue(30);
  ASSERT_TRUE(render());
  // Sample count expected for quality 2; the jitter positions depend on it, so it has to change
  // along with that quality setting.
  const int n = 16;
  std::unique_ptr<float[][2]> jitter(new float[n][2]);
  FluxelAABufNode::_createJitterValuesInArray(jitter.get(), n);
  const quadref::Result layer =
      quadref::supersampled(images[0], quadref::rotated(quadref::rectQuad(2, 0, 4, 8), 30), 8, 8, jitter.get(), n);
  const auto got = pixels();
  for (int i = 0; i < 64; ++i) {
    if (layer.uncertain[size_t(i)]) continue;
    const float* l = &layer.image.px[size_t(i) * 4];
    const float* b = &images[2].px[size_t(i) * 4];
    for (int c = 0; c < 4; ++c) {
      // The foreground is averaged into a layer first and blended once afterwards, so both colour
      // and alpha here are the averaged ones. Blending each sample separately would give other
      // values along the edges.
      const float want = c == 3 ? l[3] + b[3] * (1 - l[3]) : l[c] * l[3] + b[c] * (1 - l[3]);
      ASSERT_NEAR(got[size_t(i) * 4 + c], want, 2e-3) << "pixel " << i << " channel " << c;
    }
  }
}

TEST_F(PlaceOverRenderTest, WithoutAForegroundTheBackgroundRemains) {
  // Connected, but its pass yields no texture.
  auto provider = rendertest::TestTextureProviderNode::make("provider");
  provider->probe->texture = nullptr;
  place(provider, nullptr, sourceNode(2));
  ASSERT_TRUE(render());
  kirontest::Pixels got = pixels();
  for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], images[2].px[i], 1e-6) << "no foreground texture " << i;

  // Unconnected: the node passes the background through.
  tree = FluxelTree::create();
  // Built by hand because place() would connect the tree's source when no foreground is given.
  auto node = FluxelBufNode_PlaceOver::create("p", nullptr);
  auto back = sourceNode(2);
  link(back.get(), node.get(), 2);
  rendertest::finish(tree.get(), {node.get(), back.get()}, node.get());
  held = node;
  feeders = {back};
  EXPECT_TRUE(node->isNoOp());
  ASSERT_TRUE(render());
  got = pixels();
  for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], images[2].px[i], 1e-6) << "foreground unconnected " << i;
}

// A Place Over whose accumulator cannot be made.
class NoAccumulatorPlaceOver : public FluxelBufNode_PlaceOver {
 public:
  explicit NoAccumulatorPlaceOver(FluxelNodeInit init) : FluxelBufNode_PlaceOver(std::move(init)) {}
  // Names the Place Over descriptor as its parent, so the engine treats this class as a kind of
  // Place Over; nodeClass() has to return it for the override to be seen as its own class.
  static const FluxelNodeClass& classDescriptor() {
    static const FluxelNodeClass k = FluxelNodeClass::describe<NoAccumulatorPlaceOver>(
        "TransformTestNoAccumulatorPlaceOver", &FluxelBufNode_PlaceOver::classDescriptor(), {}, nullptr);
    return k;
  }
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  // Reports an error and returns null, as a failed allocation would, so the node's fallback can be
  // tested without exhausting GPU memory.
  KRAccumulatorRef createAccumulator(KRSize, KRError* err) override {
    KRErrorSet(err, kKRError_InvalidArgument, "test", "no accumulator in this test");
    return nullptr;
  }
};

TEST_F(PlaceOverRenderTest, AFailedAccumulatorLeavesTheBackground) {
  const std::array<float, 4> bg = {0.2f, 0.4f, 0.6f, 1};
  for (int backKind : {1, 2, 0}) {
    // The subclass is assembled from an ordinary Place Over: inputs and parameters are copied in
    // order, so the indices used below mean the same as in the other tests.
    auto templ = FluxelBufNode_PlaceOver::create("template", nullptr);
    std::vector<Ref<FluxelInput>> ins;
    for (auto& in : templ->inputs()) ins.push_back(in->copy());
    auto node = FluxelNode::makeWithDesignatedInit<NoAccumulatorPlaceOver>(
        "p", kFluxelNodeType_Operator, ins, {foundation::make<FluxelOutput>(kFluxelPortDataType_Color, "image")});
    for (auto& param : templ->parameters()) node->appendParameter(param->copy());
    // Antialiasing is switched on because that path needs the accumulator; without it the failure
    // would not be reached.
    node->parameters()[1]->setIndexOfSelectedItem(1);
    node->parameters()[4]->setFloatValue(0.5f);
    tree = FluxelTree::create();
    std::vector<FluxelNode*> nodes{node.get()};
    link(source(), node.get(), 0);
    Ref<FluxelNode> back = backKind == 1 ? colorNode(bg) : backKind == 2 ? sourceNode(2) : nullptr;
    if (back) {
      link(back.get(), node.get(), 2);
      nodes.push_back(back.get());
    }
    rendertest::finish(tree.get(), nodes, node.get());
    held = node;
    feeders = {back};
    // Something stale in the output first.
    KRSurfaceClear(surface, KRMakeRGBA(9, 9, 9, 9));
    ASSERT_TRUE(render()) << backKind;
    const auto got = pixels();
    for (size_t i = 0; i < got.size(); ++i) {
      const float want = backKind == 1 ? bg[i % 4] : backKind == 2 ? images[2].px[i] : 0.0f;
      ASSERT_NEAR(got[i], want, 1e-6) << "background kind " << backKind << " at " << i;
    }
  }
}

}  // namespace
