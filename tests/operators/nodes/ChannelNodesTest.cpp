// The channel and routing nodes: channel naming without instructions,
// Combine RGBA's masked moves, Switch Channels' swizzles and the Switch
// node's whole-branch and per-pixel modes.
#include <gtest/gtest.h>

#include "nodes/operators/FluxelConvNode_Scalar.h"
#include "nodes/operators/FluxelConvNode_ScalarFromColor.h"
#include "nodes/operators/FluxelConvNode_Switch.h"
#include "nodes/operators/FluxelOpNode_Abs.h"
#include "nodes/operators/FluxelOpNode_ColorFromScalar.h"
#include "nodes/operators/FluxelOpNode_SwitchChannels.h"
#include "tests/operators/nodes/OperatorTestGraph.h"

namespace {

// Each test wires stub sources from an OperatorTestGraph into one channel or routing node, then
// compares the program text or output variable names that come back. Sources hold var1, var2 and
// so on in the order they are made, and the node under test writes to the next number unless it
// may write in place. The table tests build a fresh graph per row, so numbering restarts at var1
// and settings cannot leak between rows.
TEST(ScalarAndSeparate, NameChannelsWithoutInstructions) {
  OperatorTestGraph g;
  FluxelNode* scalar = g.add(FluxelConvNode_Scalar::create("s", nullptr));
  FluxelNode* separate = g.add(FluxelConvNode_ScalarFromColor::create("s", nullptr));
  // Without an input there is no text at all (nullopt). Once connected, the text is empty instead,
  // which means valid with nothing to emit.
  EXPECT_EQ(g.text(scalar), std::nullopt);
  EXPECT_EQ(g.text(separate), std::nullopt);
  TestNode* colour = g.colour();
  g.connect(colour, scalar, 0);
  g.connect(colour, separate, 0);
  EXPECT_EQ(g.text(scalar), "");
  // Empty text does not make it a no-op: the output name gains ".r", so it differs from its
  // input's name.
  EXPECT_FALSE(scalar->isNoOp());
  EXPECT_EQ(g.variable(scalar), "var1.r");
  const char* expected[4] = {"var1.r", "var1.g", "var1.b", "var1.a"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(g.variable(separate, i), expected[i]);
  // Names that already carry a component (or literals) pass unchanged.
  OperatorTestGraph h;
  FluxelNode* sep = h.add(FluxelConvNode_ScalarFromColor::create("s", nullptr));
  h.connect(h.scalar(), sep, 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(h.variable(sep, i), "var1.x");
  FluxelNode* sc = h.add(FluxelConvNode_Scalar::create("s", nullptr));
  h.connect(h.constant(0.5f), sc, 0);
  EXPECT_EQ(h.variable(sc), "0.500000");
  // Starts true so that the false checked below can only come from the call.
  bool reuse = true;
  h.generate([&] { return sc->fragProgVariableNameForOutputAtIndexVarCanBeReused(0, &reuse); });
  EXPECT_FALSE(reuse);
}

// Unconnected red, green and blue become 0.0 and unconnected alpha 1.0, except with nothing
// connected, where one move sets all four to 0.0. For "only green", var1 is the source and var2
// the result; red and blue share a single masked move.
TEST(CombineRGBA, Texts) {
  struct Case {
    const char* label;
    std::vector<int> colours, scalars;
    bool clip, shared;
    std::string text;
  };
  const Case cases[] = {
      {"nothing connected", {}, {}, false, true, "MOV var1, 0.0;\n"},
      {"only green", {1}, {}, false, true, "MOV var2.g, var1.g;\nMOV var2.a, 1.0;\nMOV var2.rb, 0.0;\n"},
      {"only green, in place", {1}, {}, false, false, "MOV var1.a, 1.0;\nMOV var1.rb, 0.0;\n"},
      {"scalars, clipped", {}, {0, 1, 2, 3}, true, true,
       "MOV_SAT var5.r, var1.x;\nMOV_SAT var5.g, var2.x;\nMOV_SAT var5.b, var3.x;\nMOV_SAT var5.a, var4.x;\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    OperatorTestGraph g;
    FluxelNode* combine = g.add(FluxelOpNode_ColorFromScalar::create("c", nullptr));
    // A source made with false lets the node write its result into var1, so green is already in
    // place and its move disappears.
    for (int i : c.colours) g.connect(g.colour(c.shared), combine, i);
    for (int i : c.scalars) g.connect(g.scalar(), combine, i);
    g.setBool(combine, 0, c.clip);
    EXPECT_EQ(g.text(combine), c.text);
    // With nothing connected the node is a no-op even though its text still holds a MOV.
    EXPECT_EQ(combine->isNoOp(), c.colours.empty() && c.scalars.empty());
    EXPECT_EQ(combine->nodeType(), c.clip ? kFluxelNodeType_ClippingOperator : kFluxelNodeType_Operator);
  }
}

// Choices 0 to 3 pick r, g, b, a; 4 is full on and 5 full off. Constants get the letter r as a
// placeholder in the swizzle, then a second masked move overwrites them: 4, 1, 5, 4 gives "rgrr",
// then writes r, b and a from {1, 0, 0, 1}.
TEST(SwitchChannels, Texts) {
  struct Case {
    const char* label;
    bool colour, clip;
    int r, g, b, a;
    std::string text;
  };
  const Case cases[] = {
      {"identity is a no-op", true, false, 0, 1, 2, 3, ""},
      {"identity, clipped", true, true, 0, 1, 2, 3, "MOV_SAT var2, var1.rgba;\n"},
      {"reversed", true, false, 3, 2, 1, 0, "MOV var2, var1.abgr;\n"},
      {"alpha full off", true, false, 0, 1, 2, 5, "MOV var2, var1.rgbr;\nMOV var2.a, {0.000000, 0.000000, 0.000000, "
                                                   "0.000000};\n"},
      {"full on and off, clipped", true, true, 4, 1, 5, 4,
       "MOV_SAT var2, var1.rgrr;\nMOV var2.rba, {1.000000, 0.000000, 0.000000, 1.000000};\n"},
      {"scalar input is copied", false, false, 0, 1, 2, 3, "MOV var2, var1.x;\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    OperatorTestGraph g;
    FluxelNode* sw = g.add(FluxelOpNode_SwitchChannels::create("s", nullptr));
    g.connect(c.colour ? static_cast<FluxelNode*>(g.colour()) : g.scalar(), sw, 0);
    g.setBool(sw, 0, c.clip);
    const int choice[4] = {c.r, c.g, c.b, c.a};
    // The four popups follow the clip flag, which is parameter 0.
    for (int i = 0; i < 4; ++i) g.setPopup(sw, 1 + i, choice[i]);
    EXPECT_EQ(g.text(sw), c.text);
  }
  OperatorTestGraph g;
  EXPECT_EQ(g.text(g.add(FluxelOpNode_SwitchChannels::create("s", nullptr))), std::nullopt);
  EXPECT_STREQ(FluxelOpNode_SwitchChannels::chan(7), "r");
}

TEST(Switch, WholeBranchEmitsOnlyTheChosenBranch) {
  OperatorTestGraph g;
  FluxelConvNode_Switch* sw = g.add(FluxelConvNode_Switch::create("sw", nullptr));
  FluxelNode* abs1 = g.add(FluxelOpNode_Abs::create("a1", nullptr));
  FluxelNode* abs2 = g.add(FluxelOpNode_Abs::create("a2", nullptr));
  g.connect(g.colour(), abs1, 0);
  g.connect(g.colour(), abs2, 0);
  g.connect(abs1, sw, 0);
  g.connect(abs2, sw, 1);
  g.setBool(sw, FluxelConvNode_Switch::kUseSecond, true);
  EXPECT_FALSE(sw->selectsPerPixel());
  auto text = g.generate([&] { return sw->arbFragProgRepresentation(); });
  EXPECT_EQ(text, "ABS var3, var2; \n") << "only input 2's branch";
  EXPECT_EQ(g.variable(sw), "var3");  // input 2's variable
  // Flipping the flag on the same graph changes only the source read, var1 instead of var2; the
  // result stays in var3.
  g.setBool(sw, FluxelConvNode_Switch::kUseSecond, false);
  EXPECT_EQ(g.generate([&] { return sw->arbFragProgRepresentation(); }), "ABS var3, var1; \n");
}

TEST(Switch, PerPixelModes) {
  struct Case {
    int mode;
    // In place, the result register is also input 1. The SUB must then go to temp1, because
    // writing it to var1 would destroy input 1 before CMP reads it.
    bool inPlace;
    std::string text;
  };
  const Case cases[] = {
      {0, false, "CMP var4, var3, var2, var1;\n"},
      {2, false, "CMP var4, var3, var1, var2;\n"},
      {1, false, "SUB var4, var3, 0.000001;\nCMP var4, var4, var2, var1;\n"},
      {3, true, "SUB temp1, var3, 0.000001;\nCMP var1, temp1, var1, var2;\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    OperatorTestGraph g;
    FluxelConvNode_Switch* sw = g.add(FluxelConvNode_Switch::create("sw", nullptr));
    g.connect(g.colour(!c.inPlace), sw, 0);
    g.connect(g.colour(), sw, 1);
    g.drive(g.colour(), sw, FluxelConvNode_Switch::kUseSecond);
    g.setPopup(sw, FluxelConvNode_Switch::kMode, c.mode);
    EXPECT_TRUE(sw->selectsPerPixel());
    EXPECT_EQ(g.text(sw), c.text);
  }
}

TEST(Switch, OneInputPassesThroughAndBypassRecursion) {
  OperatorTestGraph g;
  FluxelConvNode_Switch* sw = g.add(FluxelConvNode_Switch::create("sw", nullptr));
  FluxelNode* abs = g.add(FluxelOpNode_Abs::create("a", nullptr));
  g.connect(g.colour(), abs, 0);
  g.connect(abs, sw, 1);
  EXPECT_TRUE(sw->isNoOp());
  // Bypassing travels from the switch up into the connected branch, so abs follows both calls.
  sw->recursivelySetBypassedForNode(true, sw);
  EXPECT_TRUE(sw->isBypassed());
  EXPECT_TRUE(abs->isBypassed());
  sw->recursivelySetBypassedForNode(false, sw);
  EXPECT_TRUE(sw->isBypassed());  // its own no-op state
  EXPECT_FALSE(abs->isBypassed());
}

}  // namespace
