// Program text of the Levels, Select Tone Range, tone, video transfer and
// Channel Mixer nodes per form, with a fresh output variable and with the
// output computing in the input's variable; folding and decode upgrades.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "cascor/CascorNodeClasses.h"
#include "engine/FluxelNodeRegistry.h"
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
#include "platform/foundation/Log.h"
#include "tests/operators/nodes/OperatorTestGraph.h"

namespace {

using foundation::Ref;

// One node on one source; `setup` sets parameters and drivers.
struct TextCase {
  const char* what;
  std::function<Ref<FluxelNode>()> make;
  // With true the source's variable must survive, so the result goes to a fresh one, such as var1
  // to var2. With false the program may overwrite var1, and then values needed later have to be
  // saved in a temporary first.
  bool sharedSource;  // NO: the node may compute in the source's variable
  bool scalarSource;
  std::function<void(OperatorTestGraph&, FluxelNode*)> setup;
  // An empty string is a different result: the node succeeds but adds no instruction, and its
  // input passes through unchanged.
  std::optional<std::string> text;  // none: no text (the program fails)
};

// Hides the class behind one function type, so that a single table can mix node classes. Each call
// makes a new node.
template <class T>
std::function<Ref<FluxelNode>()> maker() {
  return [] { return Ref<FluxelNode>(T::create("n", nullptr)); };
}

void noSetup(OperatorTestGraph&, FluxelNode*) {}

// The values are captured by copy because the setup runs later, when the argument is gone.
std::function<void(OperatorTestGraph&, FluxelNode*)> floats(std::vector<std::pair<int, float>> values) {
  return [values](OperatorTestGraph& g, FluxelNode* n) {
    for (auto [i, v] : values) g.setFloat(n, i, v);
  };
}

// Sets its own switch, then runs the rest, so calls can be nested: two switches and a list of
// floats become boolAnd(a, false, boolAnd(b, false, floats(...))), applied from the outside in.
std::function<void(OperatorTestGraph&, FluxelNode*)> boolAnd(int index, bool v,
                                                           std::function<void(OperatorTestGraph&, FluxelNode*)> more = noSetup) {
  return [=](OperatorTestGraph& g, FluxelNode* n) {
    g.setBool(n, index, v);
    more(g, n);
  };
}

// Drives parameter `index` per pixel by a colour (or scalar) source.
std::function<void(OperatorTestGraph&, FluxelNode*)> driven(int index, bool colour = true) {
  return [=](OperatorTestGraph& g, FluxelNode* n) { g.drive(colour ? g.colour() : g.scalar(), n, index); };
}

void runTextCases(const std::vector<TextCase>& cases) {
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new graph for each case starts the variable numbers again at var1, which the expected
    // texts rely on.
    OperatorTestGraph g;
    FluxelNode* source = c.scalarSource ? g.scalar(c.sharedSource) : g.colour(c.sharedSource);
    Ref<FluxelNode> node = c.make();
    g.add(node);
    g.connect(source, node.get(), 0);
    // Runs once the input is connected, so a case can also take that connection away, as the
    // unconnected one does.
    c.setup(g, node.get());
    // The full text is compared, including the spaces before line ends, so a harmless change in
    // formatting fails here too.
    const std::optional<std::string> text = g.text(node.get());
    EXPECT_EQ(text, c.text);
  }
}

// Gamma 2 becomes the exponent 1 / 2. The MAX comes first because a power of a negative base is
// undefined. Alpha is left out, so that each case can append its own alpha line.
const char* const kGammaHalf =
    "MAX var2, var1, 0.0;\nPOW_SAT var2.r, var2.r, 0.500000; \nPOW_SAT var2.g, var2.g, 0.500000; \n"
    "POW_SAT var2.b, var2.b, 0.500000; \n";

TEST(LevelsText, Forms) {
  using L = FluxelOpNode_Levels;
  // The input range 0.1..0.9 has the scale 1 / 0.8 = 1.25 and the offset -0.1 * 1.25 = -0.125. The
  // output range 0.2..0.8 has the scale 0.6 and the offset 0.2. In place, the input is saved in
  // temp1 first, because the MAX overwrites var1 and the final LRP still needs the original to mix
  // with.
  runTextCases({
      {"defaults clip", maker<L>(), true, false, noSetup, "MOV_SAT var2, var1; \n"},
      {"defaults, no clip: no-op", maker<L>(), true, false, boolAnd(L::kClip, false), ""},
      {"input range 0.1..0.9", maker<L>(), true, false, floats({{L::kInBlack, 0.1f}, {L::kInWhite, 0.9f}}),
       "MAD_SAT var2.rgb, var1, 1.250000, -0.125000;\nMOV var2.a, var1.a;\n"},
      {"gamma 2", maker<L>(), true, false, floats({{L::kGamma, 2}}), (std::string(kGammaHalf) + "MOV var2.a, var1.a;\n")},
      {"gamma 2 affecting alpha", maker<L>(), true, false, boolAnd(L::kAffectAlpha, true, floats({{L::kGamma, 2}})),
       (std::string(kGammaHalf) + "POW_SAT var2.a, var2.a, 0.500000; \n")},
      {"gamma 0 reads 0.00001", maker<L>(), true, false, floats({{L::kGamma, 0}}),
       "MAX var2, var1, 0.0;\nPOW_SAT var2.r, var2.r, 100000.000000; \nPOW_SAT var2.g, var2.g, 100000.000000; \n"
       "POW_SAT var2.b, var2.b, 100000.000000; \nMOV var2.a, var1.a;\n"},
      {"opacity 0.5 in place", maker<L>(), false, false, floats({{L::kGamma, 2}, {L::kOpacity, 0.5f}}),
       "MOV temp1, var1;\nMAX var1, var1, 0.0;\nPOW_SAT var1.r, var1.r, 0.500000; \nPOW_SAT var1.g, var1.g, 0.500000; \n"
       "POW_SAT var1.b, var1.b, 0.500000; \nLRP var1, 0.500000, var1, temp1;\n"},
      {"output range with gamma", maker<L>(), true, false, floats({{L::kGamma, 2}, {L::kOutBlack, 0.2f}, {L::kOutWhite, 0.8f}}),
       (std::string(kGammaHalf) + "MAD_SAT var2.rgb, var2, 0.600000, 0.200000;\nMOV var2.a, var1.a;\n")},
      {"white driven by a colour", maker<L>(), true, false, driven(L::kInWhite),
       "RCP temp1.r, var2.r;\nRCP temp1.g, var2.g;\nRCP temp1.b, var2.b;\nRCP temp1.a, var2.a;\n"
       "MUL_SAT var3.rgb, var1, temp1;\nMOV var3.a, var1.a;\n"},
      {"both bounds driven", maker<L>(), true, false,
       [](OperatorTestGraph& g, FluxelNode* n) {
         // With both bounds unknown until the program runs, it computes 1 / (white - black) itself
         // and then in * r - black * r. The scalar black is read as var3.x against the four
         // components of white.
         g.drive(g.colour(), n, L::kInWhite);
         g.drive(g.scalar(), n, L::kInBlack);
       },
       "SUB temp1, var2, var3.x;\nRCP temp1.r, temp1.r;\nRCP temp1.g, temp1.g;\nRCP temp1.b, temp1.b;\n"
       "RCP temp1.a, temp1.a;\nMUL temp2, var3.x, temp1;\nMUL temp1, var1, temp1;\nSUB_SAT var4.rgb, temp1, temp2;\n"
       "MOV var4.a, var1.a;\n"},
      {"scalar input", maker<L>(), true, true, floats({{L::kGamma, 2}}), "POW_SAT var2.x, var1.x, 0.500000; \n"},
      {"unconnected gives no text", maker<L>(), true, false,
       [](OperatorTestGraph&, FluxelNode* n) { n->disconnectInputAtIndex(0); }, std::nullopt},
  });
}

TEST(ToneText, ExposureGammaKneeForms) {
  using E = FluxelOpNode_Exposure;
  using G = FluxelOpNode_Gamma;
  using K = FluxelOpNode_HighlightCompression;
  // Exposure is a power of two: 1 gives the factor 2, and red with 1 more gives 2 * 2 = 4. A
  // constant opacity is folded in as 1 + 0.5 * (2 - 1) = 1.5. Gamma 0 would divide by zero and
  // becomes the largest float. The mirrored form raises the positive and the negative part
  // separately and subtracts them, so the sign survives. The knee mixes x with x / (x + 1) by
  // amount times opacity, 0.75 * 0.5.
  runTextCases({
      {"exposure defaults: no-op", maker<E>(), true, false, noSetup, ""},
      {"exposure clipped", maker<E>(), true, false, boolAnd(E::kClip, true), "MOV_SAT var2, var1; \n"},
      {"exposure factors", maker<E>(), true, false, floats({{E::kExposure, 1}, {E::kRed, 1}}),
       "MUL var2, var1, {4.000000, 2.000000, 2.000000, 1.0};\n"},
      {"exposure opacity folded in", maker<E>(), true, false, floats({{E::kExposure, 1}, {E::kOpacity, 0.5f}}),
       "MUL var2, var1, {1.500000, 1.500000, 1.500000, 1.0};\n"},
      {"exposure driven with opacity", maker<E>(), true, false,
       [](OperatorTestGraph& g, FluxelNode* n) {
         // A driven exposure is known only at run time, so the factor comes from EX2 and the
         // opacity cannot be folded into it; it needs an LRP of its own.
         g.drive(g.scalar(), n, E::kExposure);
         g.setFloat(n, E::kOpacity, 0.5f);
       },
       "EX2 temp1.a, var2.x; \nMUL temp1.rgb, var1, temp1.a;\nMOV var3.a, var1.a;\n"
       "LRP var3.rgb, 0.500000, temp1, var1; \n"},
      {"gamma 2 clipped", maker<G>(), true, false, floats({{G::kGamma, 2}}),
       "MAX temp1, var1, 0.00001; \nPOW_SAT var2.r, temp1.r, 0.500000; \nPOW_SAT var2.g, temp1.g, 0.500000; \n"
       "POW_SAT var2.b, temp1.b, 0.500000; \nMOV var2.a, var1; \n"},
      {"gamma 1 clipped below 0", maker<G>(), true, false, boolAnd(G::kClipUnit, false), "MAX var2, var1, 0; \n"},
      {"gamma 1 unclipped: no-op", maker<G>(), true, false, boolAnd(G::kClipUnit, false, boolAnd(G::kClipBelowZero, false)), ""},
      {"gamma 0 stays a number", maker<G>(), true, true, floats({{G::kGamma, 0}}),
       "MAX temp1.r, var1.x, 0.00001; \nPOW_SAT var2.x, temp1.r, 340282346638528859811704183484516925440.000000; \n"},
      {"gamma mirrored scalar", maker<G>(), true, true,
       boolAnd(G::kClipUnit, false, boolAnd(G::kClipBelowZero, false, floats({{G::kGamma, 2}}))),
       "SUB temp1.r, 0, var1.x; \nMAX temp1.r, temp1.r, 0; \nPOW temp1.r, temp1.r, 0.500000; \nMAX temp1.g, var1.x, 0; \n"
       "POW temp1.g, temp1.g, 0.500000; \nSUB var2.x, temp1.g, temp1.r; \n"},
      {"knee with opacity", maker<K>(), true, false, floats({{K::kOpacity, 0.5f}}),
       "ADD temp1, var1, {1.0, 1.0, 1.0, 0.0}; \nRCP temp1.r, temp1.r; \nRCP temp1.g, temp1.g; \nRCP temp1.b, temp1.b; \n"
       "MUL temp1, var1, temp1; \nMUL temp1.a, 0.750000, 0.500000; \nLRP var2.rgb, temp1.a, temp1, var1; \n"
       "MOV var2.a, var1.a; \n"},
      {"knee amount 0", maker<K>(), true, false, boolAnd(K::kClip, true, floats({{K::kAmount, 0}})), "MOV_SAT var2, var1; \n"},
  });
}

TEST(ToneText, SaturationAndAdjustHSVForms) {
  using S = FluxelOpNode_Saturation;
  using H = FluxelOpNode_AdjustHSV;
  // At saturation 0 the three rows are the same luma weights. In place, the input is copied to
  // temp1 first, since writing var1.r would spoil the value that the green and blue rows still
  // read. When Adjust HSV is not linear it squares the colour, applies the matrix and takes the
  // square root, and it writes 1.0 to alpha; the linear form keeps the alpha of the input.
  runTextCases({
      {"saturation 0 is grey", maker<S>(), true, false, floats({{S::kSaturation, 0}}),
       "DP3 var2.r, var1, {0.212600, 0.715200, 0.072200, 0.0}; \nDP3 var2.g, var1, {0.212600, 0.715200, 0.072200, 0.0}; \n"
       "DP3 var2.b, var1, {0.212600, 0.715200, 0.072200, 0.0}; \nMOV var2.a, var1.a; \n"},
      {"saturation in place", maker<S>(), false, false, floats({{S::kSaturation, 0}}),
       "MOV temp1, var1; \nDP3 var1.r, temp1, {0.212600, 0.715200, 0.072200, 0.0}; \n"
       "DP3 var1.g, temp1, {0.212600, 0.715200, 0.072200, 0.0}; \nDP3 var1.b, temp1, {0.212600, 0.715200, 0.072200, 0.0}; \n"},
      // Programs of the scalar form are checked on the GL implementation (ToneRenderTest).
      {"saturation of a scalar", maker<S>(), true, true, noSetup, "MOV var2, var1.x; \n"},
      {"saturation 1 clipped", maker<S>(), true, false, boolAnd(S::kClip, true), "MOV_SAT var2, var1; \n"},
      {"hsv defaults: no-op", maker<H>(), true, false, noSetup, ""},
      {"hsv value 0.5, not linear", maker<H>(), true, false, floats({{H::kValue, 0.5f}}),
       "POW_SAT temp1.r, var1.r, 2.000; \nPOW_SAT temp1.g, var1.g, 2.000; \nPOW_SAT temp1.b, var1.b, 2.000; \n"
       "DP3_SAT var2.r, temp1, {0.500000, 0.000000, 0.000000, 0.0}; \nDP3_SAT var2.g, temp1, {0.000000, 0.500000, 0.000000, 0.0}; \n"
       "DP3_SAT var2.b, temp1, {0.000000, 0.000000, 0.500000, 0.0}; \nPOW_SAT var2.r, var2.r, 0.500; \n"
       "POW_SAT var2.g, var2.g, 0.500; \nPOW_SAT var2.b, var2.b, 0.500; \nMOV var2.a, 1.0; \n"},
      {"hsv clipped, linear", maker<H>(), true, false, boolAnd(H::kClip, true, boolAnd(H::kLinear, true, floats({{H::kValue, 0.5f}}))),
       "DP3_SAT temp1.r, var1, {0.500000, 0.000000, 0.000000, 0.0}; \nDP3_SAT temp1.g, var1, {0.000000, 0.500000, 0.000000, 0.0}; \n"
       "DP3_SAT temp1.b, var1, {0.000000, 0.000000, 0.500000, 0.0}; \nMOV_SAT var2.rgb, temp1; \nMOV var2.a, var1.a; \n"},
      {"hsv of a scalar", maker<H>(), true, true, floats({{H::kValue, 0.5f}}), "MOV var2, var1.x;\n"},
  });
}

TEST(ToneText, VideoTransferAndSelectRangeForms) {
  using LV = FluxelOpNode_LinToVid;
  using VL = FluxelOpNode_VidToLin;
  using R = FluxelOpNode_SelectRange;
  // To video uses 1 / 2.2 = 0.454545, and to linear uses 2.2 itself. A wired gamma gets a tiny
  // addend before RCP so that 0 does not divide by zero. The default range has flat edges at 0.45
  // and 0.55 and ramps of slope 1 / 0.1 = 10 down to 0.35 and 0.65. Without softness the two edge
  // distances are multiplied: for 0.7 that is 0.25 * -0.15, negative, so CMP picks 0.
  runTextCases({
      {"to video", maker<LV>(), true, false, noSetup,
       "POW_SAT var2.r, var1.r, 0.454545; \nPOW_SAT var2.g, var1.g, 0.454545; \nPOW_SAT var2.b, var1.b, 0.454545; \n"
       "MOV var2.a, var1.a; \nMOV var2.a, 1.0;\n"},
      {"to video gamma 1 with alpha", maker<LV>(), true, false, floats({{LV::kGamma, 1}}), "MOV var2, var1; \nMOV var2.a, 1.0;\n"},
      {"to video gamma 1: no-op", maker<LV>(), true, false, boolAnd(LV::kSetAlpha, false, floats({{LV::kGamma, 1}})), ""},
      {"to video of a scalar", maker<LV>(), true, true, noSetup, "POW_SAT var2.x, var1.x, 0.454545; \n"},
      {"to video, gamma 0", maker<LV>(), true, true, floats({{LV::kGamma, 0}}),
       "POW_SAT var2.x, var1.x, 340282346638528859811704183484516925440.000000; \n"},
      {"to video wired", maker<LV>(), true, false, driven(LV::kGamma, false),
       "ADD temp1.r, var2.x, 0.0000001; \nRCP temp1.g, temp1.r; \nPOW_SAT var3.r, var1.r, temp1.g; \n"
       "POW_SAT var3.g, var1.g, temp1.g; \nPOW_SAT var3.b, var1.b, temp1.g; \nMOV var3.a, var1.a; \nMOV var3.a, 1.0;\n"},
      {"to linear", maker<VL>(), true, false, noSetup,
       "MAX var2, var1, 0.0; \nPOW_SAT var2.r, var2.r, 2.200000; \nPOW_SAT var2.g, var2.g, 2.200000; \n"
       "POW_SAT var2.b, var2.b, 2.200000; \nMOV var2.a, var1.a; \n"},
      {"to linear in place", maker<VL>(), false, false, noSetup,
       "MAX var1, var1, 0.0; \nPOW_SAT var1.r, var1.r, 2.200000; \nPOW_SAT var1.g, var1.g, 2.200000; \n"
       "POW_SAT var1.b, var1.b, 2.200000; \n"},
      {"to linear, Number of 1: no-op", maker<VL>(), true, false,
       [](OperatorTestGraph& g, FluxelNode* n) { g.drive(g.constant(1), n, VL::kGamma); }, ""},
      {"range defaults", maker<R>(), true, false, noSetup,
       "DP3 temp2.r, var1, {0.2126, 0.7152, 0.0722, 0.0}; \nSUB temp1.x, 0.500000, 0.050000; \n"
       "ADD temp1.y, 0.500000, 0.050000; \nSUB temp1.z, temp1.x, 0.100000; \nADD temp1.w, temp1.y, 0.100000; \n"
       "SUB temp3.y, temp2.r, temp1.z; \nMUL temp3.y, temp3.y, 10.000000; \nSUB temp3.z, temp2.r, temp1.y; \n"
       "MUL temp3.z, temp3.z, 10.000000; \nSUB temp3.z, 1.0, temp3.z; \nSUB temp3.w, temp2.r, temp1.z; \n"
       "CMP var2.x, temp3.w, 0.0, temp3.y; \nSUB temp3.w, temp2.r, temp1.x; \nCMP var2.x, temp3.w, var2.x, 1.0; \n"
       "SUB temp3.w, temp2.r, temp1.y; \nCMP var2.x, temp3.w, var2.x, temp3.z; \nSUB temp3.w, temp2.r, temp1.w; \n"
       "CMP var2.x, temp3.w, var2.x, 0.0; \n"},
      {"range hard edge on a scalar", maker<R>(), true, true, floats({{R::kSoftness, 0}}),
       "SUB temp1.x, 0.500000, 0.050000; \nADD temp1.y, 0.500000, 0.050000; \nSUB temp1.z, temp1.x, 0.000000; \n"
       "ADD temp1.w, temp1.y, 0.000000; \nSUB temp1.y, var1.x, temp1.z; \nSUB temp1.z, temp1.w, var1.x; \n"
       "MUL temp1.y, temp1.y, temp1.z; \nCMP var2.x, temp1.y, 0.0, 1.0; \n"},
      {"range width driven by a colour", maker<R>(), true, true,
       [](OperatorTestGraph& g, FluxelNode* n) {
         // The width is a single number, so just the red component of the colour is read, and it
         // is halved at run time.
         g.drive(g.colour(), n, R::kWidth);
         // Softness 0 selects the short hard-edge form, which keeps the expected text to the part
         // that depends on the width.
         g.setFloat(n, R::kSoftness, 0);
       },
       "MUL temp1.y, var2.r, 0.5; \nSUB temp1.x, 0.500000, temp1.y; \nADD temp1.y, 0.500000, temp1.y; \n"
       "SUB temp1.z, temp1.x, 0.000000; \nADD temp1.w, temp1.y, 0.000000; \nSUB temp1.y, var1.x, temp1.z; \n"
       "SUB temp1.z, temp1.w, var1.x; \nMUL temp1.y, temp1.y, temp1.z; \nCMP var3.x, temp1.y, 0.0, 1.0; \n"},
  });
}

TEST(ChannelMixerText, Forms) {
  using M = FluxelOpNode_ChannelMixer;
  // Changes one weight of the identity, then applies the remaining setup. The cast holds as long
  // as the case makes its node with maker<M>().
  auto cell = [](int row, int column, float v, std::function<void(OperatorTestGraph&, FluxelNode*)> more = noSetup) {
    return [=](OperatorTestGraph& g, FluxelNode* n) {
      static_cast<M*>(n)->mixerValuesEditedAtRowColumnValue(nullptr, row, column, v);
      more(g, n);
    };
  };
  // A row makes an output channel and its columns weight the input channels, so weight 0.5 at row
  // 0, column 1 means red + 0.5 * green. The zero in fourth place keeps alpha out of the sum; DP3
  // does not read it.
  const char* rowsHalf =
      "DP3 var2.r, var1, {1.000000, 0.500000, 0.000000, 0.0}; \nDP3 var2.g, var1, {0.000000, 1.000000, 0.000000, 0.0}; \n"
      "DP3 var2.b, var1, {0.000000, 0.000000, 1.000000, 0.0}; \n";
  // In place, the rows go to temp1 because each of them reads the red, green and blue of var1. A
  // NaN weight counts as 0; at the first diagonal place this makes the matrix singular, and its
  // inverse comes out as zeros. The inverse of the scale 4 is 0.25, and the signs of its negative
  // zeros are part of the expected text. A colour wired to input 2 takes the place of the green
  // row.
  runTextCases({
      {"identity: no-op", maker<M>(), true, false, noSetup, ""},
      {"one cell", maker<M>(), true, false, cell(0, 1, 0.5f), (std::string(rowsHalf) + "MOV var2.a, var1.a;\n")},
      {"opacity 0.5", maker<M>(), true, false, cell(0, 1, 0.5f, floats({{M::kOpacity, 0.5f}})),
       (std::string(rowsHalf) + "LRP var2, 0.500000, var2, var1; \nMOV var2.a, var1.a;\n")},
      {"in place", maker<M>(), false, false, cell(0, 1, 0.5f),
       "DP3 temp1.r, var1, {1.000000, 0.500000, 0.000000, 0.0}; \nDP3 temp1.g, var1, {0.000000, 1.000000, 0.000000, 0.0}; \n"
       "DP3 temp1.b, var1, {0.000000, 0.000000, 1.000000, 0.0}; \nMOV var1.rgb, temp1;\n"},
      {"NaN and inverse of a singular matrix", maker<M>(), true, false,
       cell(0, 0, NAN, boolAnd(M::kInverse, true)),
       "DP3 var2.r, var1, {0.000000, 0.000000, 0.000000, 0.0}; \nDP3 var2.g, var1, {0.000000, 0.000000, 0.000000, 0.0}; \n"
       "DP3 var2.b, var1, {0.000000, 0.000000, 0.000000, 0.0}; \nMOV var2.a, var1.a;\n"},
      {"NaN entry", maker<M>(), true, false, cell(1, 1, NAN),
       "DP3 var2.r, var1, {1.000000, 0.000000, 0.000000, 0.0}; \nDP3 var2.g, var1, {0.000000, 0.000000, 0.000000, 0.0}; \n"
       "DP3 var2.b, var1, {0.000000, 0.000000, 1.000000, 0.0}; \nMOV var2.a, var1.a;\n"},
      {"inverse of a scale", maker<M>(), true, false, cell(1, 1, 4.0f, boolAnd(M::kInverse, true)),
       "DP3 var2.r, var1, {1.000000, -0.000000, 0.000000, 0.0}; \nDP3 var2.g, var1, {-0.000000, 0.250000, -0.000000, 0.0}; \n"
       "DP3 var2.b, var1, {0.000000, -0.000000, 1.000000, 0.0}; \nMOV var2.a, var1.a;\n"},
      {"green row driven", maker<M>(), true, false, [](OperatorTestGraph& g, FluxelNode* n) { g.connect(g.colour(), n, 2); },
       "DP3 var3.r, var1, {1.000000, 0.000000, 0.000000, 0.0}; \nDP3 var3.g, var1, var2; \n"
       "DP3 var3.b, var1, {0.000000, 0.000000, 1.000000, 0.0}; \nMOV var3.a, var1.a;\n"},
      {"scalar input", maker<M>(), true, true, cell(0, 1, 0.5f), "MOV var2, var1.x; \n"},
      {"opacity 0: no-op", maker<M>(), true, false, cell(0, 1, 0.5f, floats({{M::kOpacity, 0}})), ""},
  });
}

// ----- folding

TEST(ToneFolding, ConstantChainsFoldToTheFormulas) {
  struct Case {
    const char* what;
    std::function<Ref<FluxelNode>()> make;
    float input;
    std::vector<std::pair<int, float>> floats;
    // For Gamma, 0 and 1 are the two clip switches. With both off, -0.25 is mirrored to -(0.25 *
    // 0.25) = -0.0625; with just 0 off it is cut to 0.
    std::vector<std::pair<int, bool>> bools;
    // Worked out by hand from the formulas. Exposure +2 at half opacity is 0.25 * (1 + 0.5 * (4 -
    // 1)) = 0.625. The knee of 3 is 0.75 * 3 / 4 + 0.25 * 3 = 1.3125. To video, 4 would give 2 and
    // is clamped to 1.
    float folded;
  } cases[] = {
      {"levels gamma 2 clipped", maker<FluxelOpNode_Levels>(), 0.25f, {{FluxelOpNode_Levels::kGamma, 2}}, {}, 0.5f},
      {"exposure +2", maker<FluxelOpNode_Exposure>(), 0.25f, {{FluxelOpNode_Exposure::kExposure, 2}}, {}, 1.0f},
      {"exposure +2 half opacity", maker<FluxelOpNode_Exposure>(), 0.25f,
       {{FluxelOpNode_Exposure::kExposure, 2}, {FluxelOpNode_Exposure::kOpacity, 0.5f}}, {}, 0.625f},
      {"gamma mirrored", maker<FluxelOpNode_Gamma>(), -0.25f, {{FluxelOpNode_Gamma::kGamma, 0.5f}}, {{0, false}, {1, false}}, -0.0625f},
      {"gamma clipped below 0", maker<FluxelOpNode_Gamma>(), -0.25f, {{FluxelOpNode_Gamma::kGamma, 0.5f}}, {{0, false}}, 0.0f},
      {"knee of 1", maker<FluxelOpNode_HighlightCompression>(), 1, {}, {}, 0.625f},
      {"knee of 3", maker<FluxelOpNode_HighlightCompression>(), 3, {}, {}, 1.3125f},
      {"to linear", maker<FluxelOpNode_VidToLin>(), 0.25f, {{0, 2}}, {}, 0.0625f},
      {"to video", maker<FluxelOpNode_LinToVid>(), 0.25f, {{1, 2}}, {}, 0.5f},
      {"to video clamped", maker<FluxelOpNode_LinToVid>(), 4, {{1, 2}}, {}, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OperatorTestGraph g;
    Ref<FluxelNode> node = c.make();
    g.add(node);
    g.connect(g.constant(c.input), node.get(), 0);
    for (auto [i, v] : c.floats) g.setFloat(node.get(), i, v);
    for (auto [i, v] : c.bools) g.setBool(node.get(), i, v);
    // Checked first, since the folded value means something only if the node reports a single
    // number.
    ASSERT_TRUE(node->outputsFloat());
    EXPECT_FLOAT_EQ(node->floatValue(), c.folded);
    // A folded node is used as a number, so it must add no instruction to the program.
    EXPECT_EQ(g.text(node.get()), "");
  }
}

TEST(ToneFolding, ChannelExposureAndPerPixelLevelsStopFolding) {
  OperatorTestGraph g;
  auto* exposure = g.add(FluxelOpNode_Exposure::create("e", nullptr));
  g.connect(g.constant(0.25f), exposure, 0);
  // A separate exposure for red makes the channels differ, so one number can no longer stand for
  // the result even though the input is constant.
  g.setFloat(exposure, FluxelOpNode_Exposure::kRed, 1);
  EXPECT_FALSE(exposure->outputsFloat());
  auto* range = g.add(FluxelOpNode_SelectRange::create("r", nullptr));
  g.connect(g.constant(0.5f), range, 0);
  // Select Tone Range does not fold even with a constant input and constant parameters.
  EXPECT_FALSE(range->outputsFloat());
}

// ----- classes, upgrades, names

TEST(ToneClasses, RegisteredWithTheirParameterLists) {
  // The lookup by class name below finds nothing until the classes are registered.
  CascorRegisterNodeClasses();
  struct Row {
    const char* className;
    const char* display;
    FluxelNodeType nodeType;
    size_t params;
  } rows[] = {
      {"FluxelOpNode_Levels", "Levels", 4, 9},         {"FluxelOpNode_SelectRange", "Select Tone Range", 4, 5},
      {"FluxelOpNode_Exposure", "Exposure", 4, 6},     {"FluxelOpNode_Gamma", "Gamma", 7, 3},
      {"FluxelOpNode_HighlightCompression", "Highlight Knee", 4, 3},
      {"FluxelOpNode_Saturation", "Saturation", 4, 3}, {"FluxelOpNode_AdjustHSV", "Adjust HSV", 4, 6},
      {"FluxelOpNode_LinToVid", "Linear to Video", 7, 2}, {"FluxelOpNode_VidToLin", "Video to Linear", 7, 1},
      {"FluxelOpNode_ChannelMixer", "Channel Mixer", 4, 3},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.className);
    const FluxelNodeClass* k = FluxelNodeRegistry::nodeClassWithClassName(r.className);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->nodeClassName(), r.display);
    Ref<FluxelNode> node = k->makeNode("n", nullptr);
    EXPECT_EQ(node->nodeType(), r.nodeType);
    EXPECT_EQ(node->parameters().size(), r.params);
    // A class may have no list of names. Where it has one, the order must match that of the
    // parameters, because names are paired with parameters by index.
    if (auto names = k->nodeParameterNames()) {
      ASSERT_EQ(names->size(), r.params);
      for (size_t i = 0; i < r.params; ++i) EXPECT_EQ(node->parameters()[i]->name(), (*names)[i]);
    }
  }
  // The alpha switch is parameter 0 and gamma is parameter 1, which is why the folding cases set
  // index 1 for this node and index 0 for Video to Linear.
  EXPECT_EQ(FluxelOpNode_LinToVid::create("v", nullptr)->parameters()[0]->name(), "Set alpha to full opacity");
}

TEST(ToneClasses, OlderParameterListsAreUpgraded) {
  struct Case {
    const char* what;
    std::function<Ref<FluxelNode>()> make;
    // The gaps show where the upgrade must insert: {0, 3, 4, 5, 6, 7} lacks 1, 2 and 8, so
    // parameters are added in the middle as well as at the end.
    std::vector<size_t> kept;  // indexes of the current list that the older document had
    size_t upgradedCount;
  } cases[] = {
      {"levels of six", maker<FluxelOpNode_Levels>(), {0, 3, 4, 5, 6, 7}, 9},
      {"levels of seven", maker<FluxelOpNode_Levels>(), {0, 1, 3, 4, 5, 6, 7}, 9},
      {"levels of eight", maker<FluxelOpNode_Levels>(), {0, 1, 2, 3, 4, 5, 6, 7}, 9},
      {"exposure of five", maker<FluxelOpNode_Exposure>(), {0, 1, 2, 3, 4}, 6},
      {"knee of two", maker<FluxelOpNode_HighlightCompression>(), {0, 1}, 3},
      {"to video of gamma only", maker<FluxelOpNode_LinToVid>(), {1}, 2},
      {"adjust hsv has none", maker<FluxelOpNode_AdjustHSV>(), {0}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An untouched node shows what the upgraded list should look like; the second node gives up
    // part of its list to play the older document.
    Ref<FluxelNode> fresh = c.make();
    Ref<FluxelNode> node = c.make();
    std::vector<Ref<FluxelParameter>> older;
    for (size_t i : c.kept) older.push_back(node->parameters()[i]);
    node->setParameters(older);
    // Called directly, as no document is decoded here. It works from the shortened list alone.
    static_cast<FluxelOperatorNode*>(node.get())->upgradeParametersAfterDecoding();
    ASSERT_EQ(node->parameters().size(), c.upgradedCount);
    // Adjust HSV keeps its single parameter, as nothing is upgraded there, so it cannot be
    // compared with a full list of six.
    if (c.upgradedCount != fresh->parameters().size()) continue;
    // Names are assigned from the class before they are compared, so the loop tests the final
    // state of an older document.
    EXPECT_TRUE(FluxelOperatorNode::renameParametersFromClassNames(*node));
    for (size_t i = 0; i < c.upgradedCount; ++i) {
      EXPECT_EQ(node->parameters()[i]->name(), fresh->parameters()[i]->name()) << i;
      // The kept parameters still hold their defaults, so a difference means that an inserted one
      // has the wrong default or sits at the wrong index.
      EXPECT_EQ(node->parameters()[i]->storedFloatValue(), fresh->parameters()[i]->storedFloatValue()) << i;
    }
  }
}

TEST(ToneClasses, MatrixmultAllowsEitherOperandAsTheResult) {
  float a[16], b[16], separate[16];
  // The entries run up in one matrix and down in the other, so swapping the operands or
  // transposing one changes the product.
  for (int i = 0; i < 16; ++i) a[i] = float(i + 1) * 0.5f, b[i] = float(16 - i) * 0.25f;
  matrixmult(a, b, separate);
  // Row 0 of b times column 1 of a: 4 * 1 + 3.75 * 3 + 3.5 * 5 + 3.25 * 7 = 55.5.
  EXPECT_FLOAT_EQ(separate[1], b[0] * a[1] + b[1] * a[5] + b[2] * a[9] + b[3] * a[13]);  // out = b · a
  // Each call overwrites one operand, so it works on a copy and leaves a and b intact for the
  // other call.
  float intoA[16], intoB[16];
  std::copy(a, a + 16, intoA);
  std::copy(b, b + 16, intoB);
  matrixmult(intoA, b, intoA);
  matrixmult(a, intoB, intoB);
  for (int i = 0; i < 16; ++i) {
    // Exact equality is right here, since the arithmetic is the same. A product written straight
    // into its operand would read entries it had already replaced.
    EXPECT_EQ(intoA[i], separate[i]);
    EXPECT_EQ(intoB[i], separate[i]);
  }
}

TEST(ToneClasses, AdjustHSVHueRotationKeepsGreyAndIgnoresTinyHues) {
  auto hsv = FluxelOpNode_AdjustHSV::create("h", nullptr);
  // A hue this close to 0 is treated as no rotation, so the matrix must be the identity exactly
  // and not just nearly.
  hsv->parameters()[FluxelOpNode_AdjustHSV::kHue]->setFloatValue(0.00005f);
  const auto identity = hsv->colourMatrix();
  // In a 4 by 4 matrix stored as 16 numbers, the diagonal sits at 0, 5, 10 and 15, the multiples
  // of 5.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(identity[size_t(i)], i % 5 == 0 ? 1.0f : 0.0f) << i;
  hsv->parameters()[FluxelOpNode_AdjustHSV::kHue]->setFloatValue(180);
  // The matrix is computed from the current parameters at each call, so the new hue shows up
  // without telling the node of the change.
  const auto m = hsv->colourMatrix();
  // For grey the three inputs are equal, so an output is 0.4 times the sum of three weights, and
  // grey stays grey only if that sum is 1. The rotation involves rounding, hence the tolerance.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(0.4f * (m[size_t(c)] + m[size_t(4 + c)] + m[size_t(8 + c)]), 0.4f, 1e-5f);
}

}  // namespace
