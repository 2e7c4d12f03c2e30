// The compositing nodes' program text: "Over" in its blend modes and forms
// (fresh and reused output variables), its no-op rule, and the texts of
// Inside, Outside, Screen, Opacity, Premultiply and Unpremultiply.
#include <gtest/gtest.h>

#include "nodes/operators/FluxelOpNode_Composite.h"
#include "nodes/operators/FluxelOpNode_CompositeInside.h"
#include "nodes/operators/FluxelOpNode_CompositeOutside.h"
#include "nodes/operators/FluxelOpNode_Opacity.h"
#include "nodes/operators/FluxelOpNode_Premultiply.h"
#include "nodes/operators/FluxelOpNode_Screen.h"
#include "nodes/operators/FluxelOpNode_Unpremultiply.h"
#include "tests/operators/nodes/OperatorTestGraph.h"

namespace {

using Over = FluxelOpNode_Composite;

// One row of the table for Over. The mode is the index in the blend popup, and the last two fields
// have defaults so that most rows can leave them out.
struct OverCase {
  const char* label;
  int mode;
  bool premultiplied;
  float opacity;
  bool fgShared, bgShared;  // an unshared image lets Over compute in its variable
  // Compared character by character, including the space before some line ends, so any change in
  // how the node formats a line shows up here.
  std::string text;
  bool alphaInput = false;
  bool clip = false;
};

// Sources are var1 (foreground), var2 (background), var3.x (alpha).
TEST(Over, TextsByModeAndForm) {
  // Each new output takes the next free number, so it is var3 with two sources and var4 once an
  // alpha source exists. LRP var3, var1.a, var1, var2 gives var1.a * var1 + (1 - var1.a) * var2.
  // Done in place it would overwrite var1.a before ADD_SAT reads it, hence temp1 and the closing
  // MOV. The straight add writes just rgb first, which leaves var1.a intact and needs no detour.
  const OverCase cases[] = {
      {"normal straight", 0, false, 1, true, true,
       "LRP var3, var1.a, var1, var2; \nADD_SAT var3.a, var1.a, var2.a; \n"},
      {"normal premultiplied", 0, true, 1, true, true,
       "SUB_SAT temp1.b, 1.0, var1.a;\nMAD var3, temp1.b, var2, var1; \nADD_SAT var3.a, var1.a, var2.a; \n"},
      {"add straight", 1, false, 1, true, true, "MAD var3.rgb, var1, var1.a, var2; \nADD_SAT var3.a, var1.a, var2.a; \n"},
      {"screen straight", 5, false, 1, true, true,
       "MUL_SAT var3.rgb, var1, var1.a; \nSUB_SAT temp1.rgb, 1.0, var2;\nSUB_SAT var3.rgb, 1.0, var3;\n"
       "MUL temp1.rgb, temp1, var3;\nSUB var3.rgb, 1.0, temp1;\nADD_SAT var3.a, var1.a, var2.a; \n"},
      {"exclusion straight takes a second temporary", 9, false, 1, true, true,
       "MUL temp2.rgb, var1, var2; \nADD temp1.rgb, var1, var2; \nMUL temp2.rgb, 2.0, temp2; \n"
       "SUB temp1.rgb, temp1, temp2; \nLRP var3.rgb, var1.a, temp1, var2; \nADD_SAT var3.a, var1.a, var2.a; \n"},
      {"difference premultiplied, clipped", 7, true, 1, true, true,
       "SUB var3.rgb, var2, var1; \nABS_SAT var3.rgb, var3; \nADD_SAT var3.a, var1.a, var2.a; \n", false, true},
      {"opacity 0.5 scales the alpha first", 0, false, 0.5f, true, true,
       "MUL temp1.a, var1.a, 0.500000; \nLRP var3, temp1.a, var1, var2; \nADD_SAT var3.a, temp1.a, var2.a; \n"},
      {"premultiplied with opacity 0.5 divides and blends straight", 0, true, 0.5f, true, true,
       "MAX temp1.a, var1.a, 0.0000001; \nRCP temp1.x, temp1.a; \nMUL temp1.rgb, var1, temp1.x; \n"
       "MUL temp1.a, var1.a, 0.500000; \nLRP var3, temp1.a, temp1, var2; \nADD_SAT var3.a, temp1.a, var2.a; \n"},
      {"alpha input", 0, false, 1, true, true, "LRP var4, var3.x, var1, var2; \nADD_SAT var4.a, var3.x, var2.a; \n",
       true},
      // In place: forms that read an input after their first write go
      // through a temporary; the others compute in the input's variable.
      {"normal straight in the foreground's variable", 0, false, 1, false, true,
       "LRP temp1, var1.a, var1, var2; \nADD_SAT temp1.a, var1.a, var2.a; \nMOV var1, temp1; \n"},
      {"normal premultiplied in the background's variable", 0, true, 1, true, false,
       "SUB_SAT temp1.b, 1.0, var1.a;\nMAD temp2, temp1.b, var2, var1; \nADD_SAT temp2.a, var1.a, var2.a; \n"
       "MOV var2, temp2; \n"},
      {"screen straight in the background's variable", 5, false, 1, true, false,
       "MUL_SAT temp2.rgb, var1, var1.a; \nSUB_SAT temp1.rgb, 1.0, var2;\nSUB_SAT temp2.rgb, 1.0, temp2;\n"
       "MUL temp1.rgb, temp1, temp2;\nSUB temp2.rgb, 1.0, temp1;\nADD_SAT temp2.a, var1.a, var2.a; \nMOV var2, temp2; \n"},
      {"add straight in the foreground's variable", 1, false, 1, false, true,
       "MAD var1.rgb, var1, var1.a, var2; \nADD_SAT var1.a, var1.a, var2.a; \n"},
      {"screen premultiplied in the background's variable", 5, true, 1, true, false,
       "SUB_SAT temp1.rgb, 1.0, var2;\nSUB_SAT var2.rgb, 1.0, var1;\nMUL temp1.rgb, temp1, var2;\n"
       "SUB var2.rgb, 1.0, temp1;\nADD_SAT var2.a, var1.a, var2.a; \n"},
  };
  for (const OverCase& c : cases) {
    SCOPED_TRACE(c.label);
    // A new graph for each row restarts the variable numbers at var1.
    OperatorTestGraph g;
    FluxelNode* over = g.add(Over::create("over", nullptr));
    // The foreground source is made before the background, which fixes them as var1 and var2.
    // Swapping these two lines would change every expected text.
    g.connect(g.colour(c.fgShared), over, Over::kForeground);
    g.connect(g.colour(c.bgShared), over, Over::kBackground);
    // The scalar source is made just for the rows that use it, since its mere presence takes var3
    // and moves the output to var4.
    if (c.alphaInput) g.connect(g.scalar(), over, Over::kAlpha);
    g.setPopup(over, Over::kBlendMode, c.mode);
    g.setBool(over, Over::kPremultiplied, c.premultiplied);
    g.setFloat(over, Over::kOpacity, c.opacity);
    g.setBool(over, Over::kClip, c.clip);
    EXPECT_EQ(g.text(over), c.text);
  }
}

// A no-op emits no text and hands on an input's variable. The node type is checked beside it
// because the two are decided separately: a clipped Over at opacity 0 emits nothing and still
// reports type 7.
TEST(Over, NoopRuleAndNodeType) {
  struct Case {
    const char* label;
    bool fg, bg, clip;
    int mode;
    float opacity;
    // An empty optional means that the node cannot produce a program at all, which is different
    // from empty text.
    std::optional<std::string> text;  // "" for a no-op
    const char* variable;            // the output's variable as consumers see it
    FluxelNodeType type;
  };
  // With a single image, clipping beats the no-op and costs a MOV_SAT into a new variable. At
  // opacity 0 it does not: the background passes through unclipped by this node. Screen counts as
  // clipping without the switch, but just when both images are connected.
  const Case cases[] = {
      {"foreground only passes it", true, false, false, 0, 1, "", "var1", 4},
      {"background only passes it", false, true, false, 0, 1, "", "var2", 4},
      {"background only, clipped", false, true, true, 0, 1, "MOV_SAT var3, var2; \n", "var3", 7},
      {"foreground only, clipped", true, false, true, 0, 1, "MOV_SAT var3, var1; \n", "var3", 7},
      {"nothing connected fails", false, false, false, 0, 1, std::nullopt, "", 4},
      {"opacity 0 passes the background", true, true, false, 0, 0, "", "var2", 4},
      {"opacity 0 passes the background, clipped", true, true, true, 0, 0, "", "var2", 7},
      {"screen of both images clips", true, true, false, 5, 0, "", "var2", 7},
      {"screen of one image does not", true, false, false, 5, 1, "", "var1", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    OperatorTestGraph g;
    FluxelNode* over = g.add(Over::create("over", nullptr));
    // Both sources are made even if one stays unconnected. That keeps the background at var2 and a
    // fresh output at var3 in every row.
    TestNode* fg = g.colour();
    TestNode* bg = g.colour();
    if (c.fg) g.connect(fg, over, Over::kForeground);
    if (c.bg) g.connect(bg, over, Over::kBackground);
    g.setBool(over, Over::kClip, c.clip);
    g.setPopup(over, Over::kBlendMode, c.mode);
    g.setFloat(over, Over::kOpacity, c.opacity);
    EXPECT_EQ(g.text(over), c.text);
    // With no input the text request has failed, so there is no output variable to ask for.
    if (c.fg || c.bg) {
      EXPECT_EQ(g.variable(over), c.variable);
    }
    EXPECT_EQ(over->nodeType(), c.type);
  }
}

TEST(Over, OpacityDrivenPerPixelIsNeverTheZeroNoop) {
  OperatorTestGraph g;
  FluxelNode* over = g.add(Over::create("over", nullptr));
  g.connect(g.colour(), over, Over::kForeground);
  g.connect(g.colour(), over, Over::kBackground);
  // A driven opacity has no single value to test against 0 or 1, so the full blend is written and
  // the scale factor is read from var3.x for each pixel.
  g.drive(g.scalar(), over, Over::kOpacity);
  EXPECT_EQ(g.text(over), "MUL temp1.a, var1.a, var3.x; \nLRP var4, temp1.a, var1, var2; \n"
                          "ADD_SAT var4.a, temp1.a, var2.a; \n");
}

enum Maker { kInside, kOutside, kScreen, kOpacity, kPremultiply, kUnpremultiply };

// The default branch serves kUnpremultiply and also any enumerator without a case of its own, so a
// new entry in Maker needs a case here or its rows will test Unpremultiply.
foundation::Ref<FluxelNode> make(Maker m) {
  switch (m) {
    case kInside: return FluxelOpNode_CompositeInside::create("n", nullptr);
    case kOutside: return FluxelOpNode_CompositeOutside::create("n", nullptr);
    case kScreen: return FluxelOpNode_Screen::create("n", nullptr);
    case kOpacity: return FluxelOpNode_Opacity::create("n", nullptr);
    case kPremultiply: return FluxelOpNode_Premultiply::create("n", nullptr);
    default: return FluxelOpNode_Unpremultiply::create("n", nullptr);
  }
}

// One row for the simpler nodes. Settings are pairs of parameter index and value, applied after
// the inputs are connected, and parameters that are not listed keep their defaults.
struct TextCase {
  const char* label;
  Maker node;
  std::vector<int> colours;  // inputs fed by colour sources (shared unless `inPlace`)
  // Empty optional for a node that fails, empty string for a no-op.
  std::optional<std::string> text;
  // Affects input 0 alone; the second image stays shared in every row.
  bool inPlace = false;
  bool scalar = false;  // input 0 fed by a scalar source instead
  std::vector<std::pair<int, float>> floats = {};
  std::vector<std::pair<int, bool>> bools = {};
};

TEST(CompositeNodes, Texts) {
  // Inside multiplies the alphas and Outside multiplies by the complement: with alphas 0.8 and
  // 0.25 they give 0.2 and 0.6. The premultiplied forms first divide the colour by its alpha, and
  // the 0.0000001 keeps RCP finite where alpha is 0. In place, a plain copy of rgb onto itself is
  // dropped, but a clipped one stays as MOV_SAT because it changes the values.
  const TextCase cases[] = {
      {"Inside", kInside, {0, 1}, "MOV var3.rgb, var1; \nMUL var3.a, var1.a, var2.a; \n"},
      {"Inside in place", kInside, {0, 1}, "MUL var1.a, var1.a, var2.a; \n", true},
      {"Inside in place, clipped", kInside, {0, 1}, "MOV_SAT var1.rgb, var1; \nMUL var1.a, var1.a, var2.a; \n", true,
       false, {}, {{0, true}}},
      {"Inside premultiplied", kInside, {0, 1},
       "ADD temp1.a, var1.a, 0.0000001; \nRCP temp1.x, temp1.a; \nMUL var3.rgb, var1, temp1.x; \n"
       "MUL var3.a, temp1.a, var2.a; \n",
       false, false, {}, {{1, true}}},
      {"Inside of input 2 alone passes it", kInside, {1}, ""},
      {"Inside of nothing fails", kInside, {}, std::nullopt},
      {"Outside", kOutside, {0, 1}, "MOV var3.rgb, var1; \nSUB temp1.a, 1.0, var2.a; \nMUL var3.a, var1.a, temp1.a; \n"},
      {"Outside premultiplied", kOutside, {0, 1},
       "ADD temp1.a, var1.a, 0.0000001; \nRCP temp1.x, temp1.a; \nMUL var3.rgb, var1, temp1.x; \n"
       "SUB temp1.x, 1.0, var2.a; \nMUL var3.a, temp1.a, temp1.x; \n",
       false, false, {}, {{1, true}}},
      {"Screen", kScreen, {0, 1}, "SUB_SAT temp1, 1.0, var2;\nSUB_SAT var3, 1.0, var1;\nMUL temp1, temp1, var3;\n"
                                  "SUB var3, 1.0, temp1;\n"},
      {"Opacity 0.5", kOpacity, {0}, "MOV var2, var1; \nMUL var2.a, var1, 0.500000; \n", false, false, {{1, 0.5f}}},
      {"Opacity 0.5 of a scalar", kOpacity, {}, "MOV var2, var1.x; \nMOV var2.a, 0.500000; \n", false, true,
       {{1, 0.5f}}},
      {"Opacity 1 is a no-op even clipped", kOpacity, {0}, "", false, false, {}, {{0, true}}},
      {"Opacity without input is a no-op", kOpacity, {}, ""},
      {"Premultiply", kPremultiply, {0}, "MOV_SAT var2.a, var1.a; \nMUL var2.rgb, var1, var2.a; \n"},
      {"Premultiply in place", kPremultiply, {0}, "MOV_SAT var1.a, var1.a; \nMUL var1.rgb, var1, var1.a; \n", true},
      {"Premultiply in place, alpha not clipped", kPremultiply, {0}, "MUL var1.rgb, var1, var1.a; \n", true, false, {},
       {{1, false}}},
      {"Premultiply of a scalar", kPremultiply, {}, "MOV var2, var1.x; \n", false, true},
      {"Premultiply without input fails", kPremultiply, {}, std::nullopt},
      {"Unpremultiply", kUnpremultiply, {0},
       "MAX temp1.a, var1.a, 0.0000001; \nRCP temp1.x, temp1.a; \nMUL var2.rgb, var1, temp1.x; \nMOV var2.a, var1.a;\n"},
      {"Unpremultiply in place, clipped", kUnpremultiply, {0},
       "MAX temp1.a, var1.a, 0.0000001; \nRCP temp1.x, temp1.a; \nMUL_SAT var1.rgb, var1, temp1.x; \n", true, false, {},
       {{0, true}}},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.label);
    OperatorTestGraph g;
    FluxelNode* node = g.add(make(c.node));
    if (c.scalar) g.connect(g.scalar(), node, 0);
    // Sources are made in list order, so a row that lists just input 1 gets var1 for it. The
    // unshared source goes to input 0, the one whose variable these nodes may reuse.
    for (int i : c.colours) g.connect(g.colour(!c.inPlace || i != 0), node, i);
    for (auto [index, value] : c.floats) g.setFloat(node, index, value);
    for (auto [index, value] : c.bools) g.setBool(node, index, value);
    EXPECT_EQ(g.text(node), c.text);
  }
}

// For these five nodes boolean parameter 0 is the clip switch. It is turned on and then off on the
// same node, so a type remembered from the first query would fail the second.
TEST(CompositeNodes, NodeTypesFollowTheClip) {
  for (Maker m : {kInside, kOutside, kOpacity, kPremultiply, kUnpremultiply}) {
    OperatorTestGraph g;
    FluxelNode* node = g.add(make(m));
    g.connect(g.colour(), node, 0);
    g.setBool(node, 0, true);
    EXPECT_EQ(node->nodeType(), kFluxelNodeType_ClippingOperator) << node->className();
    g.setBool(node, 0, false);
    EXPECT_EQ(node->nodeType(), kFluxelNodeType_Operator) << node->className();
  }
  // Screen is left out of the loop because it has no such switch to follow: it reports clipping as
  // soon as it is made.
  EXPECT_EQ(make(kScreen)->nodeType(), kFluxelNodeType_ClippingOperator);
}

// With two constants the result is computed while the program is built, so the output variable is
// a literal with six decimals and no text is emitted. The formula is 1 - sat(1 - a) * sat(1 - b).
// For 0.5 and 0.5 it gives 1 - 0.25 = 0.75. For 2.0 and 0.5 the first factor is clamped from -1 to
// 0, giving 1 where unclamped arithmetic would give 1.5. For -1.0 and 0.0 both factors are 1,
// giving 0.
TEST(Screen, FoldsAndClips) {
  struct Case {
    float a, b;
    const char* value;
  };
  for (const Case& c : {Case{0.5f, 0.5f, "0.750000"}, Case{2.0f, 0.5f, "1.000000"}, Case{-1.0f, 0.0f, "0.000000"}}) {
    OperatorTestGraph g;
    FluxelNode* screen = g.add(FluxelOpNode_Screen::create("s", nullptr));
    g.connect(g.constant(c.a), screen, 0);
    g.connect(g.constant(c.b), screen, 1);
    EXPECT_EQ(g.variable(screen), c.value);
    EXPECT_EQ(g.text(screen), "");
  }
}

}  // namespace
