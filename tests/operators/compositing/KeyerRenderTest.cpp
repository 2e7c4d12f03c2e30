// Despill, Unspill, Set Matte, the Color Difference Key and the Color Range
// Key rendered through the engine on the real GL implementation (Mesa through
// EGL) on small float textures, and compared pixel by pixel with the nodes'
// formulas computed here in double precision: every popup item and flag,
// amounts and levels constant (typed in or from a "Number" node) and per
// pixel, opacity 1, between and 0, outputs in a fresh variable and computed
// in place in the input's variable, and scalar inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/FluxelKRMultipassRender.h"
#include "engine/FluxelTextureSourceNode.h"
#include "nodes/operators/FluxelConvNode_Float.h"
#include "nodes/operators/FluxelConvNode_ScalarFromColor.h"
#include "nodes/operators/FluxelOpNode_ColorDifferenceKeyer.h"
#include "nodes/operators/FluxelOpNode_ColorRangeKeyer.h"
#include "nodes/operators/FluxelOpNode_Despill.h"
#include "nodes/operators/FluxelOpNode_Opacity.h"
#include "nodes/operators/FluxelOpNode_SetMatte.h"
#include "nodes/operators/FluxelOpNode_Unspill.h"
#include "platform/orvkit/OVXRenderContext.h"
#include "tests/kiron/KironTestSupport.h"

using foundation::Ref;

namespace {

constexpr int kW = 4, kH = 2, kCount = kW * kH;
enum { kR, kG, kB, kA };
using Colour = std::array<double, 4>;
using Formula = std::function<Colour(const double* f, const double* g)>;

// The foreground: screen colours (green and blue), channels outside 0..1
// for the clips, a small alpha and a zero alpha for the unpremultiplying.
const float kForeground[kCount][4] = {
    {0.10f, 0.80f, 0.20f, 1.00f}, {0.30f, 0.60f, 0.50f, 0.90f}, {0.70f, 0.20f, 0.40f, 0.50f},
    {0.20f, 0.30f, 0.90f, 0.75f}, {0.50f, 0.50f, 0.50f, 0.25f}, {0.90f, 1.30f, 0.10f, 0.60f},
    {-0.20f, 0.40f, 0.35f, 0.10f}, {0.02f, 0.00f, 0.01f, 0.00f}};
// The second image drives parameters per pixel: red is a black level
// (0..0.35), green a white level (0.5..1, always above red), blue an amount
// or bias partly outside 0..1, alpha an opacity or matte with 0 and 1.
const float kSecond[kCount][4] = {
    {0.00f, 0.90f, 0.25f, 1.00f}, {0.10f, 0.70f, 0.50f, 0.30f}, {0.20f, 1.00f, 0.75f, 0.00f},
    {0.30f, 0.60f, 1.25f, 0.50f}, {0.05f, 0.80f, 0.00f, 0.80f}, {0.15f, 0.50f, -0.50f, 0.20f},
    {0.25f, 0.95f, 1.00f, 0.65f}, {0.35f, 0.65f, 0.40f, 0.45f}};

// Single-precision arithmetic of a few instructions on values of about 1,
// relative to the value where it is larger (the unpremultiplied colours).
constexpr double kTolerance = 1e-5;

double sat(double x) { return std::clamp(x, 0.0, 1.0); }
Colour rgbOf(const double* f, double alpha) { return {f[0], f[1], f[2], alpha}; }
// A root whose variable is one component: the layout writes alpha 1.
Colour scalarRoot(double v) { return {v, v, v, 1}; }
Colour splat(double v) { return {v, v, v, v}; }

// A float parameter's setting: a constant, typed in or from a "Number"
// node (a folding driver, so still constant), or per pixel from one channel
// of the second image.
struct Amount {
  double value = 0;
  int channel = -1;
  bool fromNumber = false;
  double at(const double* g) const { return channel >= 0 ? g[channel] : value; }
  bool perPixel() const { return channel >= 0; }
};
Amount constant(double v) { return {v}; }
Amount perPixel(int channel) { return {0, channel}; }
Amount number(double v) { return {v, -1, true}; }

// How the colour input is fed: through a pass-through node, so the node
// writes a fresh variable; directly from an image of one consumer, so the
// node computes in the image's variable; or as a scalar (the foreground's
// green).
enum Feed { kFresh, kInPlace, kScalar };

// One case's tree: the foreground image (the tree's own source), the second
// image, and the nodes that feed the node under test.
class CaseGraph {
 public:
  CaseGraph() : tree(FluxelTree::create()), fg(tree->allNodes()[0].get()) {
    bg = add(FluxelTextureSourceNode::createWithTextureUnit("bg", 2));
  }
  template <class T>
  T* add(const Ref<T>& node) {
    tree->addNode(node.get());
    return node.get();
  }
  void feed(FluxelNode* node, int input, Feed how, FluxelNode* image) {
    if (how == kScalar) return channel(node, input, image, kG);
    FluxelNode* from = image;
    if (how == kFresh) {
      FluxelNode* noop = add(FluxelOpNode_Opacity::create("pass", nullptr));  // opacity 1: passes its input
      noop->connectInputAtIndexToNodeOutputIndex(0, image, 0);
      from = noop;
    }
    node->connectInputAtIndexToNodeOutputIndex(input, from, 0);
  }
  // One channel of `image` as a scalar on `input`.
  void channel(FluxelNode* node, int input, FluxelNode* image, int c) {
    node->connectInputAtIndexToNodeOutputIndex(input, channels(image), c);
  }
  void set(FluxelNode* node, int index, const Amount& a) {
    if (a.perPixel()) {
      node->connectParameterAtIndexToNodeOutputIndex(index, channels(bg), a.channel);
    } else if (a.fromNumber) {
      FluxelNode* n = add(FluxelConvNode_Float::create("number", nullptr));
      n->parameters()[FluxelConvNode_Float::kValue]->setFloatValue(float(a.value));
      node->connectParameterAtIndexToNodeOutputIndex(index, n, 0);
    } else {
      node->parameters()[size_t(index)]->setFloatValue(float(a.value));
    }
  }
  static void setPopup(FluxelNode* node, int index, int64_t item) {
    node->parameters()[size_t(index)]->setIndexOfSelectedItem(item);
  }
  static void setBool(FluxelNode* node, int index, bool on) { node->parameters()[size_t(index)]->setBoolValue(on); }

  Ref<FluxelTree> tree;
  FluxelNode* fg;
  FluxelNode* bg = nullptr;

 private:
  FluxelNode* channels(FluxelNode* image) {
    FluxelNode*& separate = separated_[image];
    if (!separate) {
      separate = add(FluxelConvNode_ScalarFromColor::create("channels", nullptr));
      separate->connectInputAtIndexToNodeOutputIndex(0, image, 0);
    }
    return separate;
  }
  std::map<FluxelNode*, FluxelNode*> separated_;
};

class KeyerRender : public kirontest::GPUTest {
 protected:
  void SetUp() override {
    GPUTest::SetUp();
    kirontest::Pixels fg(&kForeground[0][0], &kForeground[0][0] + kCount * 4);
    kirontest::Pixels bg(&kSecond[0][0], &kSecond[0][0] + kCount * 4);
    textures = {kirontest::makeFloatTexture(kW, kH, fg), kirontest::makeFloatTexture(kW, kH, bg)};
    context = foundation::make<orvkit::OVXRenderContext>();
    for (int u = 0; u < 2; ++u) context->setKRTextureForIndex(textures[size_t(u)], u);
    KRError err{};
    surface = KRSurfaceCreate(kW, kH, kKRPixelFormat_RGBAFloat, &err);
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

  // Renders the tree with `root` on its output and compares every channel of
  // every pixel with `want`; reports the first difference.
  void expectRender(FluxelTree& tree, FluxelNode* root, const Formula& want) {
    tree.connectInputAtIndexToNodeOutputIndex(0, root, 0);
    tree.connectionsWereModified();
    ASSERT_TRUE(engine->krRenderTreeInSurfaceOutputRectRenderContextSideBusDelegate(
        &tree, surface, KRMakeRect(0, 0, kW, kH), context.get(), nullptr))
        << tree.arbFragProgRepresentation();
    const kirontest::Pixels out = kirontest::readSurface(surface);
    for (int i = 0; i < kCount; ++i) {
      double f[4], g[4];
      for (int c = 0; c < 4; ++c) f[c] = kForeground[i][c], g[c] = kSecond[i][c];
      const Colour w = want(f, g);
      for (int c = 0; c < 4; ++c) {
        const double got = out[size_t(i) * 4 + size_t(c)];
        if (!(std::fabs(got - w[size_t(c)]) <= kTolerance * std::max(1.0, std::fabs(w[size_t(c)])))) {
          ADD_FAILURE() << "pixel " << i << " channel " << c << ": rendered " << got << ", expected " << w[size_t(c)]
                        << "\n" << tree.arbFragProgRepresentation();
          return;
        }
      }
    }
  }

  std::vector<KRTextureRef> textures;
  Ref<orvkit::OVXRenderContext> context;
  KRSurfaceRef surface = nullptr;
  Ref<FluxelKRMultipassRender> engine;
};

// ----- Despill

struct DespillCase {
  const char* label;
  bool blue = false;
  Amount amount = constant(1), bias = constant(0.5), opacity = constant(1);
  Feed feed = kFresh;
};

// The screen channel becomes min(P, L)·S + P·(1 − S), L the bias mix of the
// other two channels, S the amount times the opacity.
Colour despill(const DespillCase& c, const double* f, const double* g) {
  if (c.feed == kScalar) return splat(f[kG]);
  const int p = c.blue ? kB : kG, q1 = c.blue ? kG : kR, q2 = c.blue ? kR : kB;
  const double bias = c.bias.at(g), s = c.amount.at(g) * c.opacity.at(g);
  const double limit = bias * f[q1] + (1 - bias) * f[q2];
  Colour out = rgbOf(f, f[kA]);
  out[size_t(p)] = std::min(f[p], limit) * s + f[p] * (1 - s);
  return out;
}

TEST_F(KeyerRender, Despill) {
  const DespillCase cases[] = {
      {.label = "green, defaults"},
      {.label = "green, defaults, in place", .feed = kInPlace},
      {.label = "blue, defaults", .blue = true},
      {.label = "blue, in place", .blue = true, .feed = kInPlace},
      {.label = "bias 1 limits by red", .bias = constant(1)},
      {.label = "bias 0 limits by blue", .bias = constant(0)},
      {.label = "blue screen, bias 1 limits by green", .blue = true, .bias = constant(1)},
      {.label = "bias 0.25", .bias = constant(0.25)},
      {.label = "bias per pixel", .bias = perPixel(kB)},
      {.label = "amount 0.5, opacity 0.5", .amount = constant(0.5), .opacity = constant(0.5)},
      {.label = "amount 0.5, opacity 0.5, in place", .amount = constant(0.5), .opacity = constant(0.5), .feed = kInPlace},
      {.label = "amount 2", .amount = constant(2)},
      {.label = "amount from a number", .amount = number(1.5)},
      {.label = "amount 0 passes the input", .amount = constant(0)},
      {.label = "opacity 0 passes the input", .amount = constant(1.5), .opacity = constant(0)},
      {.label = "opacity from a number", .opacity = number(0.5)},
      {.label = "amount per pixel", .amount = perPixel(kB)},
      {.label = "amount per pixel, opacity 0.5", .amount = perPixel(kB), .opacity = constant(0.5)},
      {.label = "opacity per pixel (1, between and 0)", .opacity = perPixel(kA)},
      {.label = "opacity per pixel, amount 0.5", .amount = constant(0.5), .opacity = perPixel(kA)},
      {.label = "opacity per pixel, amount 0", .amount = constant(0), .opacity = perPixel(kA)},
      {.label = "both per pixel, blue, in place", .blue = true, .amount = perPixel(kB), .bias = perPixel(kR),
       .opacity = perPixel(kA), .feed = kInPlace},
      {.label = "a scalar is copied", .feed = kScalar},
  };
  for (const DespillCase& c : cases) {
    SCOPED_TRACE(c.label);
    CaseGraph g;
    FluxelNode* node = g.add(FluxelOpNode_Despill::create("despill", nullptr));
    g.feed(node, 0, c.feed, g.fg);
    CaseGraph::setPopup(node, FluxelOpNode_Despill::kScreenColor, c.blue ? 1 : 0);
    g.set(node, FluxelOpNode_Despill::kAmount, c.amount);
    g.set(node, FluxelOpNode_Despill::kBias, c.bias);
    g.set(node, FluxelOpNode_Despill::kOpacity, c.opacity);
    expectRender(*g.tree, node, [&](const double* f, const double* s) { return despill(c, f, s); });
  }
}

// ----- Unspill

struct UnspillCase {
  const char* label;
  bool clip = false, premultiplied = false, invert = false;
  Amount red = constant(0.5), green = constant(-0.25), blue = constant(0.75);
  int spill = kB;  // channel of the second image on "spill map"; -1: unconnected
  bool input = true;
  Feed feed = kFresh;
};

// rgb = base colour + spill · (R, G, B), the spill inverted on request; the
// base colour is the input divided by its alpha plus 0.0000001 when it is
// premultiplied (clipped already then, as that step writes the output);
// alpha from "input". One input alone is copied (clipped with the clip).
Colour unspill(const UnspillCase& c, const double* f, const double* g) {
  auto clip = [&](double v) { return c.clip ? sat(v) : v; };
  const Colour in = c.feed == kScalar ? splat(f[kG]) : rgbOf(f, f[kA]);
  if (c.spill < 0) return {clip(in[0]), clip(in[1]), clip(in[2]), clip(in[3])};
  if (!c.input) return c.clip ? splat(sat(g[c.spill])) : scalarRoot(g[c.spill]);
  const double s = c.invert ? 1 - g[c.spill] : g[c.spill];
  const double amounts[3] = {c.red.at(g), c.green.at(g), c.blue.at(g)};
  Colour out = in;
  for (int k = 0; k < 3; ++k) {
    const double base = c.premultiplied ? clip(in[size_t(k)] / (in[3] + 0.0000001)) : in[size_t(k)];
    out[size_t(k)] = clip(base + s * amounts[k]);
  }
  return out;
}

TEST_F(KeyerRender, Unspill) {
  const UnspillCase cases[] = {
      {.label = "constant amounts"},
      {.label = "constant amounts, in place", .feed = kInPlace},
      {.label = "inverted spill map", .invert = true},
      {.label = "clipped", .clip = true, .red = constant(1), .green = constant(-1)},
      {.label = "premultiplied", .premultiplied = true},
      {.label = "premultiplied, in place", .premultiplied = true, .feed = kInPlace},
      {.label = "premultiplied and clipped", .clip = true, .premultiplied = true, .red = constant(-0.5)},
      {.label = "premultiplied, inverted, red per pixel, in place", .premultiplied = true, .invert = true,
       .red = perPixel(kR), .feed = kInPlace},
      {.label = "red per pixel", .red = perPixel(kR)},
      {.label = "green and blue per pixel", .green = perPixel(kG), .blue = perPixel(kA)},
      {.label = "all per pixel, inverted, clipped", .clip = true, .invert = true, .red = perPixel(kR),
       .green = perPixel(kG), .blue = perPixel(kA)},
      {.label = "all per pixel, premultiplied", .premultiplied = true, .red = perPixel(kR), .green = perPixel(kG),
       .blue = perPixel(kA)},
      {.label = "amounts from numbers", .red = number(-0.5), .blue = number(0.25)},
      {.label = "a per-pixel spill map of 0 and 1", .spill = kA},
      {.label = "input alone is passed", .spill = -1},
      {.label = "input alone, clipped", .clip = true, .spill = -1},
      {.label = "spill map alone is passed", .input = false},
      {.label = "spill map alone, clipped", .clip = true, .input = false},
      {.label = "a scalar input is its own alpha", .feed = kScalar},
      {.label = "a premultiplied scalar input", .premultiplied = true, .invert = true, .feed = kScalar},
  };
  for (const UnspillCase& c : cases) {
    SCOPED_TRACE(c.label);
    CaseGraph g;
    FluxelNode* node = g.add(FluxelOpNode_Unspill::create("unspill", nullptr));
    if (c.input) g.feed(node, FluxelOpNode_Unspill::kInput, c.feed, g.fg);
    if (c.spill >= 0) g.channel(node, FluxelOpNode_Unspill::kSpillMap, g.bg, c.spill);
    CaseGraph::setBool(node, FluxelOpNode_Unspill::kClip, c.clip);
    CaseGraph::setBool(node, FluxelOpNode_Unspill::kPremultiplied, c.premultiplied);
    CaseGraph::setBool(node, FluxelOpNode_Unspill::kInvert, c.invert);
    g.set(node, FluxelOpNode_Unspill::kRed, c.red);
    g.set(node, FluxelOpNode_Unspill::kGreen, c.green);
    g.set(node, FluxelOpNode_Unspill::kBlue, c.blue);
    expectRender(*g.tree, node, [&](const double* f, const double* s) { return unspill(c, f, s); });
  }
}

// ----- Set Matte

enum MatteSource { kNoMatte, kColourMatte, kColourMatteInPlace, kScalarMatte };

struct SetMatteCase {
  const char* label;
  bool clipRGB = false, clipAlpha = true;
  MatteSource matte = kColourMatte;
  Feed feed = kFresh;
};

// rgb from "input", alpha from the matte (a colour matte's alpha, a scalar
// matte itself), each clipped by its own clip; without a matte the whole
// input, clipped by "Clip RGB to 0-1".
Colour setMatte(const SetMatteCase& c, const double* f, const double* g) {
  auto clipRGB = [&](double v) { return c.clipRGB ? sat(v) : v; };
  const Colour in = c.feed == kScalar ? splat(f[kG]) : rgbOf(f, f[kA]);
  if (c.matte == kNoMatte) return {clipRGB(in[0]), clipRGB(in[1]), clipRGB(in[2]), clipRGB(in[3])};
  const double matte = c.matte == kScalarMatte ? g[kB] : g[kA];
  return {clipRGB(in[0]), clipRGB(in[1]), clipRGB(in[2]), c.clipAlpha ? sat(matte) : matte};
}

TEST_F(KeyerRender, SetMatte) {
  const SetMatteCase cases[] = {
      {.label = "colour matte"},
      {.label = "colour matte, RGB clipped", .clipRGB = true},
      {.label = "colour matte, input in place", .feed = kInPlace},
      {.label = "colour matte, input in place, RGB clipped", .clipRGB = true, .feed = kInPlace},
      {.label = "colour matte computed in place", .matte = kColourMatteInPlace},
      {.label = "colour matte computed in place, no clips", .clipAlpha = false, .matte = kColourMatteInPlace},
      {.label = "scalar matte", .matte = kScalarMatte},
      {.label = "scalar matte, alpha not clipped", .clipAlpha = false, .matte = kScalarMatte},
      {.label = "scalar matte, input in place", .clipAlpha = false, .matte = kScalarMatte, .feed = kInPlace},
      {.label = "no matte passes the input", .matte = kNoMatte},
      {.label = "no matte, RGB clip clips alpha too", .clipRGB = true, .matte = kNoMatte},
      {.label = "scalar input, no matte", .matte = kNoMatte, .feed = kScalar},
      {.label = "scalar input, scalar matte", .clipRGB = true, .clipAlpha = false, .matte = kScalarMatte, .feed = kScalar},
  };
  for (const SetMatteCase& c : cases) {
    SCOPED_TRACE(c.label);
    CaseGraph g;
    FluxelNode* node = g.add(FluxelOpNode_SetMatte::create("setmatte", nullptr));
    g.feed(node, FluxelOpNode_SetMatte::kInput, c.feed, g.fg);
    if (c.matte == kColourMatte) g.feed(node, FluxelOpNode_SetMatte::kMatte, kFresh, g.bg);
    if (c.matte == kColourMatteInPlace) g.feed(node, FluxelOpNode_SetMatte::kMatte, kInPlace, g.bg);
    if (c.matte == kScalarMatte) g.channel(node, FluxelOpNode_SetMatte::kMatte, g.bg, kB);
    CaseGraph::setBool(node, FluxelOpNode_SetMatte::kClipRGB, c.clipRGB);
    CaseGraph::setBool(node, FluxelOpNode_SetMatte::kClipAlpha, c.clipAlpha);
    expectRender(*g.tree, node, [&](const double* f, const double* s) { return setMatte(c, f, s); });
  }
}

// ----- keyers: the levels remap and the views

// The raw key remapped by the levels: sat(raw·s − b·s) with s = 1/(w − b)
// (0 when w = b); levels 0 and 1 keep the raw key, 1 and 0 invert it.
double remap(double raw, const Amount& black, const Amount& white, const double* g) {
  const double b = black.at(g), w = white.at(g);
  if (!black.perPixel() && !white.perPixel()) {
    if (b == 0 && w == 1) return raw;
    if (b == 1 && w == 0) return 1 - raw;
  }
  const double s = w == b ? 0 : 1 / (w - b);
  return sat(raw * s - b * s);
}

// The matte view outputs the key as a scalar, the composite view the input
// colour with the key as alpha; a scalar input is copied.
Colour keyerView(bool composite, Feed feed, const double* f, double key) {
  if (feed == kScalar) return composite ? splat(f[kG]) : scalarRoot(f[kG]);
  return composite ? rgbOf(f, key) : scalarRoot(key);
}

struct DifferenceCase {
  const char* label;
  bool composite = false, blue = false;
  int subtract = 2;
  Amount black = constant(0), white = constant(1);
  Feed feed = kFresh;
};

// The screen channel minus the second channel, the third, their average,
// maximum or minimum, clamped to 0..1, then remapped.
double differenceKey(const DifferenceCase& c, const double* f, const double* g) {
  const int p = c.blue ? kB : kG, c2 = c.blue ? kG : kR, c3 = c.blue ? kR : kB;
  const double subtrahends[5] = {f[c2], f[c3], 0.5 * f[c2] + 0.5 * f[c3], std::max(f[c2], f[c3]),
                                 std::min(f[c2], f[c3])};
  return remap(sat(f[p] - subtrahends[c.subtract]), c.black, c.white, g);
}

TEST_F(KeyerRender, ColorDifferenceKey) {
  std::vector<DifferenceCase> cases;
  static const char* const kItems[2][5] = {
      {"green minus red", "green minus blue", "green minus average", "green minus max", "green minus min"},
      {"blue minus green", "blue minus red", "blue minus average", "blue minus max", "blue minus min"}};
  for (int screen = 0; screen < 2; ++screen)
    for (int item = 0; item < 5; ++item) {
      cases.push_back({.label = kItems[screen][item], .blue = screen == 1, .subtract = item});
      cases.push_back({.label = kItems[screen][item], .composite = true, .blue = screen == 1, .subtract = item,
                       .black = constant(0.1), .white = constant(0.6)});
    }
  const DifferenceCase more[] = {
      {.label = "matte, in place", .feed = kInPlace},
      {.label = "composite, in place", .composite = true, .subtract = 0, .feed = kInPlace},
      {.label = "levels 0.2 to 0.7", .subtract = 3, .black = constant(0.2), .white = constant(0.7)},
      {.label = "inverted levels", .black = constant(1), .white = constant(0)},
      {.label = "inverted levels, composite", .composite = true, .black = constant(1), .white = constant(0)},
      {.label = "equal levels key 0", .black = constant(0.4), .white = constant(0.4)},
      {.label = "levels from numbers", .black = number(0.05), .white = number(0.45)},
      {.label = "black per pixel", .black = perPixel(kR)},
      {.label = "white per pixel", .subtract = 4, .white = perPixel(kG)},
      {.label = "both per pixel, composite, blue", .composite = true, .blue = true, .black = perPixel(kR),
       .white = perPixel(kG)},
      {.label = "both per pixel, matte, in place", .subtract = 1, .black = perPixel(kR), .white = perPixel(kG),
       .feed = kInPlace},
      {.label = "white per pixel, black 0.1, composite, in place", .composite = true, .black = constant(0.1),
       .white = perPixel(kG), .feed = kInPlace},
      {.label = "a scalar is copied (matte)", .feed = kScalar},
      {.label = "a scalar is copied (composite)", .composite = true, .feed = kScalar},
  };
  cases.insert(cases.end(), std::begin(more), std::end(more));
  for (const DifferenceCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.label << (c.composite ? ", composite" : ", matte"));
    CaseGraph g;
    FluxelNode* node = g.add(FluxelOpNode_ColorDifferenceKeyer::create("key", nullptr));
    g.feed(node, 0, c.feed, g.fg);
    CaseGraph::setPopup(node, FluxelKeyerNode::kView, c.composite ? 1 : 0);
    CaseGraph::setPopup(node, FluxelOpNode_ColorDifferenceKeyer::kScreenColor, c.blue ? 1 : 0);
    CaseGraph::setPopup(node, FluxelOpNode_ColorDifferenceKeyer::kSubtract, c.subtract);
    g.set(node, FluxelOpNode_ColorDifferenceKeyer::kInputBlack, c.black);
    g.set(node, FluxelOpNode_ColorDifferenceKeyer::kInputWhite, c.white);
    expectRender(*g.tree, node, [&](const double* f, const double* s) {
      return keyerView(c.composite, c.feed, f, differenceKey(c, f, s));
    });
  }
}

struct RangeCase {
  const char* label;
  bool composite = false;
  std::array<Amount, 6> bounds = {};  // black and white of red, green and blue; all 0 by default
  Feed feed = kFresh;
};

// Each of red, green and blue mapped into 0..1 by its own range (a channel
// whose bounds are equal gives 0); the key is their sum clamped to 0..1.
double rangeKey(const RangeCase& c, const double* f, const double* g) {
  double sum = 0;
  for (int k = 0; k < 3; ++k) {
    const double b = c.bounds[size_t(2 * k)].at(g), w = c.bounds[size_t(2 * k + 1)].at(g);
    const double s = w == b ? 0 : 1 / (w - b);
    sum += sat(f[k] * s - b * s);
  }
  return sat(sum);
}

TEST_F(KeyerRender, ColorRangeKey) {
  const Amount k0 = constant(0);
  const std::array<Amount, 6> ranges = {constant(0.2), constant(0.6), constant(0.1),
                                        constant(0.9), constant(0.5), constant(0.5)};
  const std::array<Amount, 6> narrow = {constant(0.0), constant(0.25), k0, k0, constant(0.3), constant(0.8)};
  const RangeCase cases[] = {
      {.label = "a new node keys 0"},
      {.label = "a new node keys 0, composite", .composite = true},
      {.label = "constant ranges", .bounds = ranges},
      {.label = "constant ranges, in place", .bounds = ranges, .feed = kInPlace},
      {.label = "constant ranges, composite", .composite = true, .bounds = ranges},
      {.label = "constant ranges, composite, in place", .composite = true, .bounds = ranges, .feed = kInPlace},
      {.label = "the sum clamps at 1", .bounds = narrow},
      {.label = "a falling range", .bounds = {constant(0.8), constant(0.3), k0, k0, k0, k0}},
      {.label = "ranges from numbers", .bounds = {number(0.2), number(0.6), k0, k0, number(0.0), number(0.5)}},
      {.label = "red black per pixel", .bounds = {perPixel(kR), constant(0.9), constant(0.2), constant(0.6), k0, k0}},
      {.label = "green white per pixel, composite",
       .composite = true,
       .bounds = {constant(0.2), constant(0.6), constant(0.1), perPixel(kG), k0, k0}},
      {.label = "every bound per pixel", .bounds = {perPixel(kR), perPixel(kG), perPixel(kR), perPixel(kG), perPixel(kR),
                                           perPixel(kG)}},
      {.label = "blue per pixel, composite, in place",
       .composite = true,
       .bounds = {constant(0.1), constant(0.9), k0, k0, perPixel(kR), perPixel(kG)},
       .feed = kInPlace},
      {.label = "a scalar is copied", .bounds = ranges, .feed = kScalar},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.label);
    CaseGraph g;
    FluxelNode* node = g.add(FluxelOpNode_ColorRangeKeyer::create("key", nullptr));
    g.feed(node, 0, c.feed, g.fg);
    CaseGraph::setPopup(node, FluxelKeyerNode::kView, c.composite ? 1 : 0);
    for (int i = 0; i < 6; ++i) g.set(node, FluxelOpNode_ColorRangeKeyer::kRedBlack + i, c.bounds[size_t(i)]);
    expectRender(*g.tree, node, [&](const double* f, const double* s) {
      return keyerView(c.composite, c.feed, f, rangeKey(c, f, s));
    });
  }
}

// A keying pipeline: the nodes above feeding each other in one program,
// where their temporaries and in-place variables meet.
TEST_F(KeyerRender, KeyingChains) {
  const DifferenceCase softKey{.label = "soft key", .black = constant(0.1), .white = constant(0.6)};
  const DifferenceCase defaultKey{.label = "default key"};
  const UnspillCase invertedUnspill{.label = "unspill", .invert = true};
  const DespillCase defaultDespill{.label = "despill"};
  const RangeCase range{.label = "range", .bounds = {constant(0.2), constant(0.6), constant(0.1), constant(0.9),
                                                     constant(0.5), constant(0.5)}};
  auto differenceMatte = [](CaseGraph& g, const DifferenceCase& c) {
    FluxelNode* key = g.add(FluxelOpNode_ColorDifferenceKeyer::create("key", nullptr));
    key->connectInputAtIndexToNodeOutputIndex(0, g.fg, 0);
    g.set(key, FluxelOpNode_ColorDifferenceKeyer::kInputBlack, c.black);
    g.set(key, FluxelOpNode_ColorDifferenceKeyer::kInputWhite, c.white);
    return key;
  };
  struct Chain {
    const char* label;
    std::function<FluxelNode*(CaseGraph&)> build;
    Formula want;
  };
  const Chain chains[] = {
      {"Set Matte takes a Color Difference matte",
       [&](CaseGraph& g) {
         FluxelNode* node = g.add(FluxelOpNode_SetMatte::create("setmatte", nullptr));
         node->connectInputAtIndexToNodeOutputIndex(FluxelOpNode_SetMatte::kInput, g.fg, 0);
         node->connectInputAtIndexToNodeOutputIndex(FluxelOpNode_SetMatte::kMatte, differenceMatte(g, softKey), 0);
         return node;
       },
       [&](const double* f, const double* g) { return rgbOf(f, differenceKey(softKey, f, g)); }},
      {"Unspill by an inverted Color Difference matte",
       [&](CaseGraph& g) {
         FluxelNode* node = g.add(FluxelOpNode_Unspill::create("unspill", nullptr));
         node->connectInputAtIndexToNodeOutputIndex(FluxelOpNode_Unspill::kInput, g.fg, 0);
         node->connectInputAtIndexToNodeOutputIndex(FluxelOpNode_Unspill::kSpillMap, differenceMatte(g, defaultKey), 0);
         CaseGraph::setBool(node, FluxelOpNode_Unspill::kInvert, true);
         g.set(node, FluxelOpNode_Unspill::kRed, invertedUnspill.red);
         g.set(node, FluxelOpNode_Unspill::kGreen, invertedUnspill.green);
         g.set(node, FluxelOpNode_Unspill::kBlue, invertedUnspill.blue);
         return node;
       },
       [&](const double* f, const double* g) {
         double spill[4];
         std::fill(spill, spill + 4, differenceKey(defaultKey, f, g));
         return unspill(invertedUnspill, f, spill);
       }},
      {"Despill, then Set Matte with a Color Range composite",
       [&](CaseGraph& g) {
         FluxelNode* despillNode = g.add(FluxelOpNode_Despill::create("despill", nullptr));
         despillNode->connectInputAtIndexToNodeOutputIndex(0, g.fg, 0);
         FluxelNode* key = g.add(FluxelOpNode_ColorRangeKeyer::create("key", nullptr));
         key->connectInputAtIndexToNodeOutputIndex(0, g.fg, 0);
         CaseGraph::setPopup(key, FluxelKeyerNode::kView, 1);
         for (int i = 0; i < 6; ++i) g.set(key, FluxelOpNode_ColorRangeKeyer::kRedBlack + i, range.bounds[size_t(i)]);
         FluxelNode* node = g.add(FluxelOpNode_SetMatte::create("setmatte", nullptr));
         node->connectInputAtIndexToNodeOutputIndex(FluxelOpNode_SetMatte::kInput, despillNode, 0);
         node->connectInputAtIndexToNodeOutputIndex(FluxelOpNode_SetMatte::kMatte, key, 0);
         return node;
       },
       [&](const double* f, const double* g) {
         Colour out = despill(defaultDespill, f, g);
         out[kA] = rangeKey(range, f, g);
         return out;
       }},
  };
  for (const Chain& c : chains) {
    SCOPED_TRACE(c.label);
    CaseGraph g;
    expectRender(*g.tree, c.build(g), c.want);
  }
}

}  // namespace
