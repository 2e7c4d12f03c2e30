// The keyers, Despill, Unspill and Set Matte: program text by view, levels
// and parameters, their no-op rules and the output typing by view.
#include <gtest/gtest.h>

#include "nodes/operators/FluxelOpNode_3DKeyer.h"
#include "nodes/operators/FluxelOpNode_ColorDifferenceKeyer.h"
#include "nodes/operators/FluxelOpNode_ColorRangeKeyer.h"
#include "nodes/operators/FluxelOpNode_Despill.h"
#include "nodes/operators/FluxelOpNode_LumaKeyer.h"
#include "nodes/operators/FluxelOpNode_SetMatte.h"
#include "nodes/operators/FluxelOpNode_Unspill.h"
#include "tests/operators/nodes/OperatorTestGraph.h"

namespace {

// Runs keyer, spill and matte nodes through tables of cases and compares the program text each one
// generates. A case names its node, its sources and its settings; make() creates the node, apply()
// wires and sets it, and run() does this in a new graph per case and compares the text. Output
// variables, node types and a no-op rule that needs a driven parameter are checked in separate
// tests, which build their graphs directly.
enum Maker { k3D, kDifference, kRange, kLuma, kDespill, kUnspill, kSetMatte };

// The default branch serves kSetMatte and also gives the function a return value on every path.
foundation::Ref<FluxelNode> make(Maker m) {
  switch (m) {
    case k3D: return FluxelOpNode_3DKeyer::create("n", nullptr);
    case kDifference: return FluxelOpNode_ColorDifferenceKeyer::create("n", nullptr);
    case kRange: return FluxelOpNode_ColorRangeKeyer::create("n", nullptr);
    case kLuma: return FluxelOpNode_LumaKeyer::create("n", nullptr);
    case kDespill: return FluxelOpNode_Despill::create("n", nullptr);
    case kUnspill: return FluxelOpNode_Unspill::create("n", nullptr);
    default: return FluxelOpNode_SetMatte::create("n", nullptr);
  }
}

// One source per entry, made in order: 'c' a shared colour, 'u' an unshared
// colour (the node may compute in its variable), 's' a scalar, '-' none.
// Entry i feeds input i; then `drives` lists (parameter, source letter).
struct Case {
  const char* label;
  Maker node;
  // The string may be shorter than the node's input list: inputs past its end stay unconnected,
  // and "" connects none.
  const char* inputs;
  // Unset means that the node yields no program, whereas an empty string is a valid result without
  // instructions, as for a no-op.
  std::optional<std::string> text;
  std::vector<std::pair<int, float>> values = {};  // floats, booleans (0/1) and popup items
  // Parameter indices that each get a scalar source of their own, on top of the sources in
  // `inputs`.
  std::vector<int> drivenByScalar = {};
};

void apply(OperatorTestGraph& g, FluxelNode* node, const Case& c) {
  for (int i = 0; c.inputs[i]; ++i) {
    const char k = c.inputs[i];
    // Skipping still advances the index, so "-c" puts the colour on input 1 and leaves input 0
    // open.
    if (k == '-') continue;
    g.connect(k == 's' ? g.scalar() : g.colour(k == 'c'), node, i);
  }
  // Drivers come after the inputs, which is why a Despill with input "c" and a driven amount reads
  // the amount from var2.x.
  for (int p : c.drivenByScalar) g.drive(g.scalar(), node, p);
  for (auto [index, value] : c.values) {
    FluxelParameter* p = node->parameters()[size_t(index)].get();
    // Popup items are stored as floats in the table and need converting to an index; booleans take
    // the float path as 0 or 1.
    if (p->paramType() == kFluxelParameterType_Enum) g.setPopup(node, index, int64_t(value));
    else g.setFloat(node, index, value);
  }
}

void run(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->label);
    OperatorTestGraph g;
    FluxelNode* node = g.add(make(c->node));
    apply(g, node, *c);
    EXPECT_EQ(g.text(node), c->text);
  }
}

// The difference of the two colours dotted with itself is the squared distance, and the later POW
// with 0.5 takes the root: a difference of (0.3, 0.4, 0) gives 0.25, then 0.5.
const char kRaw3D[] = "SUB temp1, var1, var2; \nDP3 temp1.r, temp1, temp1; \n";
// Rec. 709 luma weights. They add up to 1, so a grey keeps its value, and DP3 ignores the fourth
// number.
const char k709[] = "{0.2126, 0.7152, 0.0722, 0.0}";

TEST(Keyers, Texts) {
  const std::string raw = kRaw3D, luma = k709;
  // Levels b and w become a scale 1/(w - b) and an offset -b times that scale: 0.2 and 0.7 give 2
  // and -0.4, so a raw key of 0.45 maps to 0.5. Equal levels use scale 0 instead of dividing by
  // zero. Levels 0 and 1 need no remap, and 1 and 0 become a plain subtraction from 1. A driven
  // level cannot be folded, so the program computes the reciprocal itself with RCP.
  const Case cases[] = {
      {"3D matte", k3D, "cc", raw + "POW_SAT var3.x, temp1.r, 0.5; \n"},
      {"3D composite", k3D, "cc", raw + "POW_SAT var3.a, temp1.r, 0.5; \nMOV var3.rgb, var1; \n", {{0, 1}}},
      {"3D composite in the input's variable", k3D, "uc", raw + "POW_SAT var1.a, temp1.r, 0.5; \n", {{0, 1}}},
      {"3D with only the target has no text", k3D, "-c", std::nullopt},
      {"3D without inputs fails", k3D, "", std::nullopt},
      {"3D white driven per pixel", k3D, "cc",
       raw + "POW_SAT temp1.a, temp1.r, 0.5; \nSUB temp1.r, var3.x, 0.000000;\nRCP temp1.r, temp1.r;\n"
             "MUL temp1.g, 0.000000, temp1.r; \nSUB temp1.g, 0.0, temp1.g; \nMAD_SAT var4.x, temp1.a, temp1.r, temp1.g;\n",
       {}, {2}},
      {"Luma inverted levels", kLuma, "c", "DP3_SAT temp1.a, var1, " + luma + "; \nSUB var2.x, 1.0, temp1.a; \n",
       {{2, 1}, {3, 0}}},
      {"Luma 0.2 to 0.7", kLuma, "c",
       "DP3_SAT temp1.a, var1, " + luma + "; \nMAD_SAT var2.x, temp1.a, 2.000000, -0.400000; \n", {{2, 0.2f}, {3, 0.7f}}},
      {"Luma equal levels", kLuma, "c",
       "DP3_SAT temp1.a, var1, " + luma + "; \nMAD_SAT var2.x, temp1.a, 0.000000, 0.000000; \n", {{2, 0.4f}, {3, 0.4f}}},
      {"Luma Rec. 601", kLuma, "c", "DP3_SAT var2.x, var1, {0.299, 0.587, 0.114, 0.0}; \n", {{1, 1}}},
      {"Luma of a scalar is a copy", kLuma, "s", "MOV var2.x, var1.x;\n"},
      {"Difference green, average", kDifference, "c", "LRP temp1.a, 0.5, var1.r, var1.b; \nSUB_SAT var2.x, var1.g, temp1.a; \n"},
      {"Difference blue, average", kDifference, "c", "LRP temp1.a, 0.5, var1.g, var1.r; \nSUB_SAT var2.x, var1.b, temp1.a; \n",
       {{1, 1}}},
      {"Difference composite, 2nd channel", kDifference, "c",
       "SUB_SAT temp1.a, var1.g, var1.r; \nMOV var2.rgb, var1; \nMOV var2.a, temp1.a; \n", {{0, 1}, {2, 0}}},
      {"Difference max with levels", kDifference, "c",
       "MAX temp1.a, var1.r, var1.b; \nSUB_SAT temp1.a, var1.g, temp1.a; \nMAD_SAT var2.x, temp1.a, 2.000000, -0.400000; \n",
       {{2, 3}, {3, 0.2f}, {4, 0.7f}}},
      {"Range, new node", kRange, "c",
       "MAD_SAT temp1.rgb, var1, {0.000000, 0.000000, 0.000000, 1.0}, {0.000000, 0.000000, 0.000000, 0.0}; \n"
       "DP3_SAT var2.x, temp1, {1.0, 1.0, 1.0, 1.0}; \n"},
      {"Range with a bound per pixel", kRange, "c",
       "SUB temp1.r, 0.000000, var2.x; \nRCP temp1.r, temp1.r; \nMUL temp2.r, var2.x, temp1.r; \n"
       "MOV temp1.g, 2.500000; \nMOV temp2.g, 0.500000; \nMOV temp1.b, 0.000000; \nMOV temp2.b, 0.000000; \n"
       "MUL temp1, var1, temp1; \nSUB_SAT temp1, temp1, temp2; \nDP3_SAT var3.x, temp1, {1.0, 1.0, 1.0, 1.0}; \n",
       {{3, 0.2f}, {4, 0.6f}}, {1}},
      {"Range composite", kRange, "c",
       "MAD_SAT temp1.rgb, var1, {2.500000, 0.000000, 0.000000, 1.0}, {-0.500000, 0.000000, 0.000000, 0.0}; \n"
       "DP3_SAT temp1.a, temp1, {1.0, 1.0, 1.0, 1.0}; \nMOV var2.rgb, var1; \nMOV var2.a, temp1.a; \n",
       {{0, 1}, {1, 0.2f}, {2, 0.6f}}},
  };
  run(std::begin(cases), std::end(cases));
}

TEST(Keyers, ViewTypesTheOutput) {
  for (Maker m : {k3D, kDifference, kRange, kLuma}) {
    OperatorTestGraph g;
    FluxelNode* node = g.add(make(m));
    g.connect(g.colour(), node, 0);
    if (m == k3D) g.connect(g.colour(), node, 1);
    // The sources take var1, and var2 as well for the 3D keyer, so the output gets the next
    // number.
    const std::string fresh = m == k3D ? "var3" : "var2";
    EXPECT_EQ(g.variable(node), fresh + ".x") << node->className();
    // Parameter 0 is the view in all four keyers. Switching the same node to the composite must
    // turn its output from a single component into a whole colour variable.
    g.setPopup(node, 0, 1);
    EXPECT_EQ(g.variable(node), fresh) << node->className();
    EXPECT_EQ(node->nodeType(), kFluxelNodeType_Operator);
  }
}

TEST(SpillAndMatte, Texts) {
  // Despill mixes by amount times opacity: 0.5 and 0.5 give 0.25 for the limited channel and 0.75
  // for the original, so green 0.8 limited to 0.4 ends at 0.7. In-place rows lack the MOV of the
  // other channels because these already sit in the output variable. Unspill's 0.0000001 keeps the
  // reciprocal finite where alpha is 0. Set Matte without a matte clips alpha along with RGB, as
  // one MOV_SAT covers all four channels.
  const Case cases[] = {
      {"Despill defaults", kDespill, "c",
       "LRP temp1.r, 0.500000, var1.r, var1.b; \nMIN var2.g, var1.g, temp1.r; \nMOV var2.rba, var1; \n"},
      {"Despill in place", kDespill, "u", "LRP temp1.r, 0.500000, var1.r, var1.b; \nMIN var1.g, var1.g, temp1.r; \n"},
      {"Despill bias 1 limits by red", kDespill, "c", "MIN var2.g, var1.g, var1.r; \nMOV var2.rba, var1; \n", {{2, 1}}},
      {"Despill blue, bias 0 limits by red", kDespill, "c", "MIN var2.b, var1.b, var1.r; \nMOV var2.rga, var1; \n",
       {{0, 1}, {2, 0}}},
      {"Despill amount and opacity 0.5", kDespill, "c",
       "MIN temp1.g, var1.g, var1.r; \nMUL temp1.r, var1.g, 0.750000; \nMOV var2.rba, var1; \n"
       "MAD var2.g, temp1.g, 0.250000, temp1.r; \n",
       {{1, 0.5f}, {2, 1}, {3, 0.5f}}},
      {"Despill amount per pixel", kDespill, "c",
       "MIN temp1.g, var1.g, var1.r; \nSUB temp1.r, 1.0, var2.x; \nMUL temp1.r, var1.g, temp1.r; \n"
       "MOV var3.rba, var1; \nMAD var3.g, temp1.g, var2.x, temp1.r; \n",
       {{2, 1}}, {1}},
      {"Despill amount per pixel, opacity 0.5", kDespill, "c",
       "MUL temp1.a, var2.x, 0.500000; \nMIN temp1.g, var1.g, var1.r; \nSUB temp1.r, 1.0, temp1.a; \n"
       "MUL temp1.r, var1.g, temp1.r; \nMOV var3.rba, var1; \nMAD var3.g, temp1.g, temp1.a, temp1.r; \n",
       {{2, 1}, {3, 0.5f}}, {1}},
      {"Despill amount 0 is a no-op", kDespill, "c", "", {{1, 0}}},
      {"Despill opacity 0 is a no-op", kDespill, "c", "", {{3, 0}}},
      {"Despill of a scalar is a copy", kDespill, "s", "MOV var2, var1.x;\n"},
      {"Unspill defaults", kUnspill, "cs",
       "MAD var3.rgb, var2.x, {0.000000, 0.000000, 0.000000, 1.0}, var1; \nMOV var3.a, var1.a; \n"},
      {"Unspill inverted, red per pixel", kUnspill, "cs",
       "SUB temp1.a, 1.0, var2.x; \nMUL temp1.r, temp1.a, var3.x; \n"
       "MUL temp1.gb, temp1.a, {0.000000, 0.250000, 0.000000, 1.0}; \nADD var4.rgb, var1, temp1; \nMOV var4.a, var1.a; \n",
       {{2, 1}, {4, 0.25f}}, {3}},
      {"Unspill premultiplied", kUnspill, "cs",
       "ADD temp1.a, var1.a, 0.0000001; \nRCP temp1.x, temp1.a; \nMUL var3.rgb, var1, temp1.x; \n"
       "MAD var3.rgb, var2.x, {0.500000, 0.000000, 0.000000, 1.0}, var3; \nMOV var3.a, var1.a; \n",
       {{1, 1}, {3, 0.5f}}},
      {"Unspill of a scalar input takes it as alpha", kUnspill, "ss",
       "MAD var3.rgb, var2.x, {0.000000, 0.000000, 0.000000, 1.0}, var1.x; \nMOV var3.a, var1.x; \n"},
      {"Unspill with only the spill map passes it", kUnspill, "-s", ""},
      {"Unspill with only the input, clipped", kUnspill, "c", "MOV_SAT var2, var1; \n", {{0, 1}}},
      {"Set Matte, colour matte", kSetMatte, "cc", "MOV var3.rgb, var1;\nMOV_SAT var3.a, var2.a;\n"},
      {"Set Matte, scalar matte", kSetMatte, "cs", "MOV var3.rgb, var1;\nMOV_SAT var3.a, var2.x;\n"},
      {"Set Matte in place", kSetMatte, "uc", "MOV_SAT var1.a, var2.a;\n"},
      {"Set Matte in place, RGB clipped", kSetMatte, "uc", "MOV_SAT var1.rgb, var1;\nMOV_SAT var1.a, var2.a;\n",
       {{0, 1}}},
      {"Set Matte without matte is a no-op", kSetMatte, "c", ""},
      {"Set Matte without matte, RGB clipped", kSetMatte, "c", "MOV_SAT var2, var1; \n", {{0, 1}}},
      {"Set Matte without input fails", kSetMatte, "-c", std::nullopt},
  };
  run(std::begin(cases), std::end(cases));
}

TEST(SpillAndMatte, NoopPassThroughAndNodeTypes) {
  OperatorTestGraph g;
  FluxelNode* despill = g.add(make(kDespill));
  TestNode* source = g.colour();
  g.connect(source, despill, 0);
  g.drive(g.scalar(), despill, FluxelOpNode_Despill::kOpacity);
  // The typed-in 0 alone would make the node a no-op, but the connected scalar takes precedence
  // over it.
  g.setFloat(despill, FluxelOpNode_Despill::kOpacity, 0);
  EXPECT_FALSE(despill->isNoOp());  // an opacity driven per pixel never makes it a no-op
  FluxelNode* matte = g.add(make(kSetMatte));
  g.connect(source, matte, 0);
  // With no matte and no RGB clip the node passes its input on, so its output is the source's own
  // variable and not a new one.
  EXPECT_EQ(g.variable(matte), "var1");
  EXPECT_EQ(matte->nodeType(), kFluxelNodeType_ClippingOperator);
  // Alpha clipping is on in a new Set Matte and is what made it a clipping operator; RGB clipping
  // is off by default.
  g.setFloat(matte, FluxelOpNode_SetMatte::kClipAlpha, 0);
  EXPECT_EQ(matte->nodeType(), kFluxelNodeType_Operator);
  FluxelNode* unspill = g.add(make(kUnspill));
  // Nothing is connected to this node, so its type follows from the clip parameter alone.
  g.setFloat(unspill, FluxelOpNode_Unspill::kClip, 1);
  EXPECT_EQ(unspill->nodeType(), kFluxelNodeType_ClippingOperator);
}

}  // namespace
