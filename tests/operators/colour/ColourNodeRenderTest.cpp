// The colour-space, Cineon, curve and three-way nodes rendered on the GL
// implementation: each tree's whole generated program is compiled and drawn
// over a row of input pixels, and the result is compared with the formula
// the node stands for (or the node's own fold formula).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "cascor/CascorNodeClasses.h"
#include "nodes/operators/ColorMatrixOps.h"
#include "nodes/operators/FluxelCineonConstants.h"
#include "nodes/operators/FluxelConvNode_Float.h"
#include "nodes/operators/FluxelOpNode_3way.h"
#include "nodes/operators/FluxelOpNode_Bezier.h"
#include "nodes/operators/FluxelOpNode_ConvertRGBSpace.h"
#include "nodes/operators/FluxelOpNode_CubicSpline.h"
#include "nodes/operators/FluxelOpNode_HSVtoRGB.h"
#include "nodes/operators/FluxelOpNode_LabtoXYZ.h"
#include "nodes/operators/FluxelOpNode_LinToLog.h"
#include "nodes/operators/FluxelOpNode_LogToLin.h"
#include "nodes/operators/FluxelOpNode_Max.h"
#include "nodes/operators/FluxelOpNode_RGBtoHSV.h"
#include "nodes/operators/FluxelOpNode_RGBtoXYZ.h"
#include "nodes/operators/FluxelOpNode_RGBtoYUV.h"
#include "nodes/operators/FluxelOpNode_XYZtoLab.h"
#include "nodes/operators/FluxelOpNode_XYZtoRGB.h"
#include "nodes/operators/FluxelOpNode_XYZtoYxy.h"
#include "nodes/operators/FluxelOpNode_YUVtoRGB.h"
#include "nodes/operators/FluxelOpNode_YxytoXYZ.h"
#include "tests/kiron/KironTestSupport.h"

using namespace kirontest;
using foundation::Ref;

namespace {

// Needed where a result is not defined, such as the hue of a grey pixel. NaN compares unequal even
// to itself, so the test has to look for it with isnan before comparing.
constexpr float kAny = NAN;  // an expected component that is not compared

// A tree with its default source "Input" (texture 0) and the nodes of one case.
struct Graph {
  Ref<FluxelTree> tree = FluxelTree::create(true);
  // The cases call this while they build, before render() connects their root to the tree.
  FluxelNode* input() const { return tree->rootInput()->connectedNode(); }
  template <class T>
  T* add(Ref<T> node) {
    // The Ref parameter ends with this call, so the returned raw pointer relies on the tree
    // keeping the node alive.
    tree->addNode(node.get());
    return node.get();
  }
  // Creates a node and feeds its first input from output 0 of upstream, so nested calls build a
  // chain from the inside out.
  template <class T>
  T* after(FluxelNode* upstream) {
    T* node = add(T::create("node", nullptr));
    node->connectInputAtIndexToNodeOutputIndex(0, upstream, 0);
    return node;
  }
  // Takes one float for every kind of parameter: an enum reads it as the item index, a switch such
  // as kClip as 0 or 1.
  void set(FluxelNode* node, int index, float v) {
    FluxelParameter* p = node->parameterAtIndex(index);
    if (p->paramType() == kFluxelParameterType_Enum) p->setIndexOfSelectedItem(int64_t(v));
    else p->setFloatValue(v);
    // Setting the parameter is only half the change; the node must also be told, so that it can
    // react to the new value.
    node->valueChangedForParameter(p);
  }
};

// Pixels holds four floats per pixel, so both lists have a length that is a multiple of four. The
// input's length sets the width of the rendered row.
struct RenderCase {
  const char* name;
  std::function<FluxelNode*(Graph&)> build;  // answers the root node
  Pixels input, expected;
  float tolerance;
};

// (L*, a*, b*) of an XYZ colour for a white at Y = 1 (the CIE formula).
std::array<float, 3> labOf(float X, float Y, float Z, double wx, double wz) {
  // The linear branch meets the cube root at the threshold: both give about 0.206893 at 0.008856.
  // For a white, f is 1 throughout, hence L* = 116 - 16 = 100 and a* = b* = 0.
  auto f = [](double t) { return t >= 0.008856 ? std::cbrt(t) : 7.787037 * t + 16.0 / 116.0; };
  const double fx = f(X / wx), fy = f(Y), fz = f(Z / wz);
  return {float(116 * fy - 16), float(500 * (fx - fy)), float(200 * (fy - fz))};
}

// Linear RGB of the Rec. 709 set for XYZ.
std::array<float, 3> rec709FromXYZ(const float* xyz) {
  // The matrix starts at zero because the inversion does not write its fourth column.
  float s[3], m[16] = {};
  ConvertChromaticityWhitePoint_xy_to_RGB(s, 0.64f, 0.30f, 0.15f, 0.3127f, 0.33f, 0.60f, 0.06f, 0.329f);
  XYZtoRGBColorTransformMatrixFromChromaticities(m, 0.64f, 0.30f, 0.15f, 0.33f, 0.60f, 0.06f, s[0], s[1], s[2]);
  std::array<float, 3> rgb;
  // Column order: the three factors of one output row lie four elements apart.
  for (int r = 0; r < 3; ++r) rgb[size_t(r)] = m[r] * xyz[0] + m[4 + r] * xyz[1] + m[8 + r] * xyz[2];
  return rgb;
}

// Bezier Curve's one Newton step from t = x, per the segment's polynomials.
float bezierReference(const FluxelBezierSegment& s, float x) {
  // Expands the four control values into a cubic in t and answers its value and its derivative,
  // which the Newton step needs together.
  auto poly = [](double p0, double p1, double p2, double p3, double t) {
    const double a = p3 - 3 * p2 + 3 * p1 - p0, b = 3 * p0 - 6 * p1 + 3 * p2, c = 3 * (p1 - p0);
    return std::array<double, 2>{((a * t + b) * t + c) * t + p0, (3 * a * t + 2 * b) * t + c};
  };
  const auto X = poly(s.startPoint.x, s.controlPoint1.x, s.controlPoint2.x, s.endPoint.x, x);
  // Exactly one step, as the node does it, so this matches the node and not the exact curve. For
  // kBentSegment at x = 0.5, X is 0.4625 and its slope 1.125, so t = 0.5 + 0.0375 / 1.125 =
  // 0.5333.
  const double t = x - (X[0] - x) / X[1];
  return float(poly(s.startPoint.y, s.controlPoint1.y, s.controlPoint2.y, s.endPoint.y, t)[0]);
}

// Start point, two control points and end point, each as x and y. The x values are unevenly
// spaced, so t differs from x and the Newton step matters.
const FluxelBezierSegment kBentSegment = {{0, 0.1}, {0.2, 0.6}, {0.7, 0.9}, {1, 0.95}};

// A function and not a table, because several expected values are computed. The graphs are built
// later, inside each test; only the lambdas are stored here.
std::vector<RenderCase> cases() {
  // XYZ of white index 3 at Y = 1. Turned into Rec. 709 RGB without adaptation it is not neutral,
  // which gives the white-point case below an input that only adaptation can bring to (1, 1, 1).
  const float d50[3] = {0.963963f, 1.0f, 0.824145f};
  const auto d50In709 = rec709FromXYZ(d50);
  const auto lab = labOf(0.2f, 0.3f, 0.4f, 0.950166, 1.087654);
  // Same points as the plain Cineon case plus a soft clip of 20, to match the parameter set on the
  // node.
  const FluxelCineonConstants cineon(95, 685, 0.6, 20);
  return {
      {"white through RGB to YUV", [](Graph& g) { return g.after<FluxelOpNode_RGBtoYUV>(g.input()); },
       {1, 1, 1, 0.5f}, {1, 0.5f, 0.5f, 0.5f}, 1e-5f},
      {"Rec. 601 red to YUV", [](Graph& g) {
         auto* n = g.after<FluxelOpNode_RGBtoYUV>(g.input());
         // Item 1 is Rec. 601. Pure red gives Y = 0.299, and its chroma -0.168736 and 0.5 move up
         // by 0.5 to 0.331264 and 1.
         g.set(n, FluxelOpNode_RGBtoYUV::kFunction, 1);
         return n;
       }, {1, 0, 0, 1}, {0.299f, 0.331264f, 1.0f, 1}, 1e-5f},
      {"YUV to RGB inverts RGB to YUV", [](Graph& g) {
         // The program's factors are written with six decimals, so two conversions in a row need a
         // looser tolerance than one.
         return g.after<FluxelOpNode_YUVtoRGB>(g.after<FluxelOpNode_RGBtoYUV>(g.input()));
       }, {0.2f, 0.4f, 0.6f, 0.7f}, {0.2f, 0.4f, 0.6f, 0.7f}, 1e-4f},
      {"clipped YUV saturates", [](Graph& g) {
         auto* n = g.after<FluxelOpNode_RGBtoYUV>(g.input());
         // Y would be 2 and is cut to 1. The chroma factors add up to zero, so any grey stays at
         // 0.5 and clipping does not touch it.
         g.set(n, FluxelOpNode_RGBtoYUV::kClip, 1);
         return n;
       }, {2, 2, 2, 1}, {1, 0.5f, 0.5f, 1}, 1e-5f},
      {"xyY to XYZ", [](Graph& g) { return g.after<FluxelOpNode_YxytoXYZ>(g.input()); },
       {0.3127f, 0.329f, 0.5f, 0.25f}, {0.475228f, 0.5f, 0.544529f, 0.25f}, 1e-5f},
      {"XYZ to xyY", [](Graph& g) { return g.after<FluxelOpNode_XYZtoYxy>(g.input()); },
       {0.475228f, 0.5f, 0.544529f, 0.25f}, {0.3127f, 0.329f, 0.5f, 0.25f}, 1e-5f},
      {"L*a*b* to XYZ, D65, in place", [](Graph& g) {
         auto* n = g.after<FluxelOpNode_LabtoXYZ>(g.input());
         // L* = 100 with a* = b* = 0 is the white itself, so the expected pixel is the XYZ of the
         // white chosen here.
         g.set(n, FluxelOpNode_LabtoXYZ::kWhite, 2);
         return n;
       }, {100, 0, 0, 0.3f}, {0.950166f, 1, 1.087654f, 0.3f}, 5e-4f},  // six-decimal constants
      {"L*a*b* to XYZ, D65, own variable", [](Graph& g) {
         // The source also feeds Max, so the conversion gets a variable of its own.
         auto* n = g.after<FluxelOpNode_LabtoXYZ>(g.input());
         g.set(n, FluxelOpNode_LabtoXYZ::kWhite, 2);
         auto* max = g.after<FluxelOpNode_Max>(n);
         // Max keeps the larger of result and input, so the expected red of 100 comes from the
         // input, while green and blue show the converted values.
         max->connectInputAtIndexToNodeOutputIndex(1, g.input(), 0);
         return max;
       }, {100, 0, 0, 0.3f}, {100, 1, 1.087654f, 0.3f}, 5e-4f},
      {"L*a*b* to XYZ, D50 white adapted to 6500 K", [](Graph& g) {
         // The popup keeps its default here. The result is still the 6500 K white, which shows
         // that the node adapts its output.
         return g.after<FluxelOpNode_LabtoXYZ>(g.input());
       }, {100, 0, 0, 0.6f}, {0.950166f, 1, 1.087654f, 0.6f}, 2e-3f},
      {"XYZ to L*a*b*, D65", [](Graph& g) {
         // The first pixel is the white itself and must give L* = 100 without chroma; the second
         // is an arbitrary colour checked against labOf.
         auto* n = g.after<FluxelOpNode_XYZtoLab>(g.input());
         g.set(n, FluxelOpNode_XYZtoLab::kWhite, 2);
         return n;
       }, {0.950166f, 1, 1.087654f, 0.4f, 0.2f, 0.3f, 0.4f, 1}, {100, 0, 0, 0.4f, lab[0], lab[1], lab[2], 1}, 2e-3f},
      {"RGB to HSV hues", [](Graph& g) { return g.after<FluxelOpNode_RGBtoHSV>(g.input()); },
       {0.5f, 0.5f, 0.5f, 0.2f, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0, 0.5f, 1, 0.2f, 0.6f, 0.4f, 1},
       {kAny, 0, 0.5f, 1, 4, 1, 1, 1, 5, 1, 1, 1, 5.5f, 1, 1, 1, 2.5f, 2.0f / 3, 0.6f, 1}, 1e-5f},
      {"HSV to RGB sextants and grey", [](Graph& g) { return g.after<FluxelOpNode_HSVtoRGB>(g.input()); },
       {6.5f, 0.5f, 1, 0.4f, 2.3f, 0, 0.7f, 0.2f, 1.5f, 1, 1, 1},
       {1, 0.5f, 0.75f, 0.4f, 0.7f, 0.7f, 0.7f, 0.2f, 0.5f, 1, 0, 1}, 1e-5f},
      {"HSV round trip", [](Graph& g) { return g.after<FluxelOpNode_HSVtoRGB>(g.after<FluxelOpNode_RGBtoHSV>(g.input())); },
       {0.2f, 0.6f, 0.4f, 1, 0.9f, 0.1f, 0.3f, 1}, {0.2f, 0.6f, 0.4f, 1, 0.9f, 0.1f, 0.3f, 1}, 1e-5f},
      {"Convert RGB Space to itself", [](Graph& g) { return g.after<FluxelOpNode_ConvertRGBSpace>(g.input()); },
       {0.2f, 0.5f, 0.8f, 0.3f}, {0.2f, 0.5f, 0.8f, 1}, 1e-5f},
      {"Convert RGB Space from a D50 white", [](Graph& g) {
         auto* n = g.after<FluxelOpNode_ConvertRGBSpace>(g.input());
         // Index 3 is the white that d50 above describes. Input and parameter must agree, or the
         // result is tinted.
         g.set(n, FluxelOpNode_ConvertRGBSpace::kSourceWhite, 3);
         return n;
       }, {d50In709[0], d50In709[1], d50In709[2], 1}, {1, 1, 1, 1}, 2e-3f},
      {"Wide Gamut RGB white to XYZ", [](Graph& g) {
         auto* n = g.after<FluxelOpNode_RGBtoXYZ>(g.input());
         // Parameter 0 selects the colour space. RGB white becomes the 6500 K white in XYZ, and
         // alpha comes out as 1 although the input has 0.5.
         g.set(n, 0, 3);
         return n;
       }, {1, 1, 1, 0.5f}, {0.950f, 1.000f, 1.089f, 1}, 2e-3f},
      {"XYZ to Wide Gamut RGB", [](Graph& g) {
         auto* n = g.after<FluxelOpNode_XYZtoRGB>(g.input());
         // The opposite direction expects XYZ relative to a D50 white, as Z = 0.82522 shows, and
         // not the 6500 K white that the case above produces.
         g.set(n, 0, 3);
         return n;
       }, {0.96422f, 1, 0.82522f, 0.5f}, {1, 1, 1, 1}, 2e-3f},
      {"Linear to Cineon", [](Graph& g) { return g.after<FluxelOpNode_LinToLog>(g.input()); },
       {1, 0, 1, 0.2f}, {0.669599f, 0.092864f, 0.669599f, 1}, 1e-5f},
      {"Cineon to Linear", [](Graph& g) { return g.after<FluxelOpNode_LogToLin>(g.input()); },
       {685 / 1023.0f, 95 / 1023.0f, 0.5f, 0.2f}, {1, 0, float(FluxelCineonConstants(95, 685, 0.6).logToLinear(0.5)), 1}, 1e-4f},
      {"Cineon to Linear with soft clip", [](Graph& g) {
         auto* n = g.after<FluxelOpNode_LogToLin>(g.input());
         // The expected values come from the class's own logToLinear, so this holds the generated
         // program against the fold formula. Codes 600, 680 and 700 lie on both sides of the white
         // point 685.
         g.set(n, FluxelOpNode_LogToLin::kSoftClip, 20);
         return n;
       }, {600 / 1023.0f, 680 / 1023.0f, 700 / 1023.0f, 1},
       {float(cineon.logToLinear(600 / 1023.0)), float(cineon.logToLinear(680 / 1023.0)),
        float(cineon.logToLinear(700 / 1023.0)), 1}, 1e-4f},
      {"default Bezier Curve is the identity", [](Graph& g) { return g.after<FluxelOpNode_Bezier>(g.input()); },
       {0.1f, 0.5f, 0.9f, 0.3f}, {0.1f, 0.5f, 0.9f, 0.3f}, 1e-5f},
      {"bent Bezier Curve", [](Graph& g) {
         auto* n = g.after<FluxelOpNode_Bezier>(g.input());
         // The curve applies to alpha as well, so the fourth expected value is the curve at 0.3
         // and not 0.3 itself.
         n->curveModel().setBezierSegment(kBentSegment);
         return n;
       }, {0.1f, 0.5f, 0.9f, 0.3f},
       {bezierReference(kBentSegment, 0.1f), bezierReference(kBentSegment, 0.5f), bezierReference(kBentSegment, 0.9f),
        bezierReference(kBentSegment, 0.3f)}, 1e-4f},
      {"Bezier Curve built per pixel from a driven point", [](Graph& g) {
         auto* n = g.after<FluxelOpNode_Bezier>(g.input());
         n->curveModel().setBezierSegment(kBentSegment);
         // A connected number is no longer a constant, so the polynomial has to be computed in the
         // program. Its value, 0.6, equals the segment's own, so the reference of the previous
         // case still holds.
         auto* number = g.add(FluxelConvNode_Float::create("y1", nullptr));
         number->parameterAtIndex(0)->setFloatValue(0.6f);
         n->connectParameterAtIndexToNodeOutputIndex(FluxelOpNode_Bezier::kPoint1Y, number, 0);
         return n;
       }, {0.1f, 0.5f, 0.9f, 0.3f},
       {bezierReference(kBentSegment, 0.1f), bezierReference(kBentSegment, 0.5f), bezierReference(kBentSegment, 0.9f),
        bezierReference(kBentSegment, 0.3f)}, 1e-4f},
      {"Cubic Curve with X scaling", [](Graph& g) {
         auto* n = g.after<FluxelOpNode_CubicSpline>(g.input());
         g.set(n, FluxelOpNode_CubicSpline::kXScaling, 1);
         // The segment spans x from 0.2 to 0.8, and scaling maps that to u = (x - 0.2) / 0.6. For
         // 0.35, u is 0.25 and y = 0.015625 - 0.09375 + 0.375 = 0.296875.
         n->curveModel().setBezierSegment({{0.2, 0}, {0.4, 0.5}, {0.6, 0.5}, {0.8, 1}});
         return n;
       }, {0.5f, 0.2f, 0.8f, 0.35f}, {0.5f, 0, 1, 0.296875f}, 1e-5f},  // y(u) = u³ - 1.5u² + 1.5u
      {"default three-way corrector gives the levelled input", [](Graph& g) {
         // With its defaults the corrector must change nothing, alpha included.
         auto* n = g.add(FluxelOpNode_3way::create("3way", nullptr));
         n->connectInputAtIndexToNodeOutputIndex(0, g.input(), 0);
         return n;
       }, {0, 0, 0, 1, 1, 1, 1, 0.5f, 0.3f, 0.5f, 0.7f, 1}, {0, 0, 0, 1, 1, 1, 1, 0.5f, 0.3f, 0.5f, 0.7f, 1}, 1e-3f},
  };
}

class ColourNodeRender : public GPUTest, public ::testing::WithParamInterface<RenderCase> {
 protected:
  static void SetUpTestSuite() { CascorRegisterNodeClasses(); }
};

// Draws the tree below root over one row of pixels and answers what was drawn. The program text is
// handed out before compiling, so a failing test can print it.
Pixels render(Graph& g, FluxelNode* root, const Pixels& input, std::string* program) {
  // The root must be connected and the tree told of it before the text is generated, since the
  // text covers the whole tree.
  g.tree->connectInputAtIndexToNodeOutputIndex(0, root, 0);
  g.tree->connectionsWereModified();
  *program = g.tree->arbFragProgRepresentation();
  const int w = int(input.size() / 4);
  KRTextureRef texture = makeFloatTexture(w, 1, input);
  // A float surface keeps values outside 0 to 1, such as L* = 100 or a hue of 5.5, which an 8-bit
  // one would clamp.
  KRSurfaceRef out = KRSurfaceCreate(w, 1, kKRPixelFormat_RGBAFloat, nullptr);
  KRShaderRef shader = compile(*program);
  // Stays empty when the shader does not compile, and the caller's size check then fails.
  Pixels got;
  if (shader) {
    drawPass(out, shader, {texture});
    got = readSurface(out);
    KRShaderRelease(shader);
  }
  KRSurfaceRelease(out);
  KRTextureRelease(texture);
  return got;
}

}  // namespace

TEST_P(ColourNodeRender, MatchesTheFormula) {
  const RenderCase& c = GetParam();
  Graph g;
  std::string program;
  // The case builds its nodes while the arguments are evaluated, so the graph is complete when
  // render() begins.
  const Pixels got = render(g, c.build(g), c.input, &program);
  // Must be an ASSERT: the loop below uses the same index in both lists.
  ASSERT_EQ(got.size(), c.expected.size()) << program;
  for (size_t i = 0; i < got.size(); ++i) {
    if (std::isnan(c.expected[i])) continue;  // a component the formula leaves open
    EXPECT_NEAR(got[i], c.expected[i], c.tolerance) << "component " << i << "\n" << program;
  }
}

INSTANTIATE_TEST_SUITE_P(Nodes, ColourNodeRender, ::testing::ValuesIn(cases()), [](const auto& info) {
  std::string name;
  // Same rule as for any GoogleTest parameter name: "L*a*b* to XYZ, D65, in place" becomes
  // L_a_b__to_XYZ__D65__in_place, and the results must stay unique.
  for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
});

// Values that have no finite result (a curve segment without span, equal
// input levels) must still give a program the compiler accepts.
class NonFiniteConstants : public GPUTest {
 protected:
  static void SetUpTestSuite() { CascorRegisterNodeClasses(); }
};

// Each build makes a divisor zero. The test searches the program text for the words that a
// non-finite number would print as; the rendered pixels are not looked at.
TEST_F(NonFiniteConstants, BecomeFiniteLimits) {
  const std::vector<std::pair<const char*, std::function<FluxelNode*(Graph&)>>> builds = {
      {"Cubic Curve scaled by a segment without span", [](Graph& g) {
         auto* n = g.after<FluxelOpNode_CubicSpline>(g.input());
         g.set(n, FluxelOpNode_CubicSpline::kXScaling, 1);
         g.set(n, FluxelOpNode_CubicSpline::kXWeighting, 1);
         // All four x values are 0.5, so scaling by the segment's width divides by zero.
         n->curveModel().setBezierSegment({{0.5, 0}, {0.5, 0.5}, {0.5, 0.5}, {0.5, 1}});
         return n;
       }},
      {"three-way corrector with equal levels and spanless curves", [](Graph& g) {
         auto* n = g.add(FluxelOpNode_3way::create("3way", nullptr));
         n->connectInputAtIndexToNodeOutputIndex(0, g.input(), 0);
         g.set(n, FluxelOpNode_3way::kInputBlack, 0.5f);
         // Black and white are both 0.5, so the level range is zero; the low curve below adds a
         // second zero span at 0.3.
         g.set(n, FluxelOpNode_3way::kInputWhite, 0.5f);
         n->curvesModel().setBezierSegmentLo({{0.3, 1}, {0.3, 0}, {0.3, 0}, {0.3, 0}});
         return n;
       }},
      {"Cineon with equal black and white points", [](Graph& g) {
         auto* n = g.after<FluxelOpNode_LogToLin>(g.input());
         // Moves the black point onto the default white point of 685, which leaves no code range
         // between them.
         g.set(n, FluxelOpNode_LogToLin::kBlack, 685);
         return n;
       }},
  };
  for (const auto& [name, build] : builds) {
    SCOPED_TRACE(name);
    Graph g;
    std::string program;
    render(g, build(g), {0.4f, 0.5f, 0.6f, 1}, &program);
    // A plain substring search also catches "-inf", but it would equally match these letters
    // inside any other word of the program.
    EXPECT_EQ(program.find("inf"), std::string::npos) << program;
    EXPECT_EQ(program.find("nan"), std::string::npos) << program;
  }
}
