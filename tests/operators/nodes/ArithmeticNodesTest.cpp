// The arithmetic nodes: program text of every form (fresh and in-place
// output variables), no-op and pass-through, typing and folding values.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>

#include "nodes/operators/FluxelConvNode_Float.h"
#include "nodes/operators/FluxelOpNode_Abs.h"
#include "nodes/operators/FluxelOpNode_Add.h"
#include "nodes/operators/FluxelOpNode_Average.h"
#include "nodes/operators/FluxelOpNode_ChangeRange.h"
#include "nodes/operators/FluxelOpNode_Clip.h"
#include "nodes/operators/FluxelOpNode_Divide.h"
#include "nodes/operators/FluxelOpNode_Invert.h"
#include "nodes/operators/FluxelOpNode_Log.h"
#include "nodes/operators/FluxelOpNode_Max.h"
#include "nodes/operators/FluxelOpNode_Min.h"
#include "nodes/operators/FluxelOpNode_Multiply.h"
#include "nodes/operators/FluxelOpNode_Reciprocal.h"
#include "nodes/operators/FluxelOpNode_ScalarExp.h"
#include "nodes/operators/FluxelOpNode_Subtract.h"
#include "tests/operators/nodes/OperatorTestGraph.h"

namespace {

using Build = std::function<FluxelNode*(OperatorTestGraph&)>;

// Distinguishes two outcomes that look alike: std::nullopt means that no text can be produced,
// whereas an empty string is a valid result that adds no instructions, as when a lone input passes
// through unchanged. A case must name the right one, because the optionals are compared as they
// are.
struct TextCase {
  const char* label;
  Build build;
  std::optional<std::string> text;  // none: the node cannot produce text
};

// Builds each case in a new graph, so variable and temp numbers start again at 1 and a case can be
// added or moved without changing the others. The comparison is exact, down to the space that some
// instructions have between the semicolon and the newline. A mismatch does not stop the loop, and
// the trace names the failing case.
void expectTexts(const std::vector<TextCase>& cases) {
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.label);
    OperatorTestGraph g;
    FluxelNode* node = c.build(g);
    EXPECT_EQ(g.text(node), c.text);
  }
}

// A node of class T with colour sources on the given inputs (shared: fresh
// output variable; not shared: in place) and parameter edits applied.
template <class T>
Build node(std::vector<int> inputs, bool shared = true, std::function<void(OperatorTestGraph&, FluxelNode*)> edit = {}) {
  // Captures by value because the returned Build runs later, inside expectTexts, when the
  // arguments of this call are gone. Sources are connected in list order, and the edit runs last
  // so that it can drive parameters of a node whose inputs are already connected. In the expected
  // texts the driven sources therefore number after the inputs: a divisor driven on a node with
  // one input is var2 and the result var3.
  return [=](OperatorTestGraph& g) -> FluxelNode* {
    FluxelNode* n = g.add(T::create("n", nullptr));
    for (int i : inputs) g.connect(g.colour(shared), n, i);
    if (edit) edit(g, n);
    return n;
  };
}

// Relies on boolean parameter 0 being the clip switch on the nodes it is passed to.
auto clipOn = [](OperatorTestGraph& g, FluxelNode* n) { g.setBool(n, 0, true); };
// Takes the index because the opacity parameter does not sit in the same place on each node: it is
// 1 for Abs, Invert, Add and Max, but 2 for Log, which also has a base. With clip false the switch
// is left at its default rather than turned off.
std::function<void(OperatorTestGraph&, FluxelNode*)> opacity(int index, float v, bool clip = false) {
  return [=](OperatorTestGraph& g, FluxelNode* n) {
    g.setFloat(n, index, v);
    if (clip) g.setBool(n, 0, true);
  };
}

// Opacity changes where the result may go. Without it ABS can overwrite its own input, but with it
// the original var1 is still needed by the LRP, which computes opacity * temp1 + (1 - opacity) *
// var1, so the operator writes temp1 first. The _SAT suffix also moves to the LRP: clamping
// belongs to the final mixed value, not to the intermediate one.
TEST(AbsoluteValueAndInvert, Texts) {
  expectTexts({
      {"abs, in place", node<FluxelOpNode_Abs>({0}, false), "ABS var1, var1; \n"},
      {"abs, in place, opacity", node<FluxelOpNode_Abs>({0}, false, opacity(1, 0.5f)),
       "ABS temp1, var1; \nLRP var1, 0.500000, temp1, var1; \n"},
      {"abs unconnected is a no-op", node<FluxelOpNode_Abs>({}), std::nullopt},
      {"invert", node<FluxelOpNode_Invert>({0}), "SUB var2, 1.0, var1; \n"},
      {"invert clipped", node<FluxelOpNode_Invert>({0}, true, clipOn), "SUB_SAT var2, 1.0, var1; \n"},
      {"invert opacity", node<FluxelOpNode_Invert>({0}, true, opacity(1, 0.25f, true)),
       "SUB temp1, 1.0, var1; \nLRP_SAT var2, 0.250000, temp1, var1; \n"},
  });
}

// A lone input 2 of Subtract is copied, not negated: the result is b rather than 0 - b. Clipping
// turns that copy into a real instruction, MOV_SAT, while without clipping the text is empty.
TEST(TwoInputNodes, SubtractMinMultiply) {
  expectTexts({
      {"subtract", node<FluxelOpNode_Subtract>({0, 1}), "SUB var3, var1, var2;\n"},
      {"min clipped", node<FluxelOpNode_Min>({0, 1}, true, clipOn), "MIN_SAT var3, var1, var2;\n"},
      {"multiply in place", node<FluxelOpNode_Multiply>({0, 1}, false), "MUL var1, var1, var2;\n"},
      {"subtract, only input 2, clipped", node<FluxelOpNode_Subtract>({1}, true, clipOn), "MOV_SAT var2, var1; \n"},
      {"subtract, only input 2", node<FluxelOpNode_Subtract>({1}), ""},
      {"multiply, nothing connected", node<FluxelOpNode_Multiply>({}), std::nullopt},
  });
  // Empty text alone does not show where consumers will read from, so the variable is checked as
  // well.
  OperatorTestGraph g;
  FluxelNode* sub = node<FluxelOpNode_Subtract>({1})(g);
  EXPECT_EQ(g.variable(sub), "var1");  // input 2 passes through unchanged
}

// Variables number by connection, so inputs 1 and 3 give the same text as inputs 2 and 3. A sum of
// three takes two ADDs, with _SAT on the second: clamping early would change the result, as 0.9 +
// 0.8 - 0.5 is 1.2 and clamps to 1, but clamping the first sum to 1 would leave 0.5. Opacity mixes
// the full sum with the first connected input. Summing in place in var1 works because var1 is not
// read again as an input after the first ADD.
TEST(Add, Texts) {
  expectTexts({
      {"inputs 1 and 3", node<FluxelOpNode_Add>({0, 2}), "ADD var3, var1, var2;\n"},
      {"inputs 2 and 3", node<FluxelOpNode_Add>({1, 2}), "ADD var3, var1, var2;\n"},
      {"inputs 1 and 2, opacity", node<FluxelOpNode_Add>({0, 1}, true, opacity(1, 0.5f)),
       "ADD temp1, var1, var2;\nLRP var3, 0.500000, temp1, var1; \n"},
      {"three", node<FluxelOpNode_Add>({0, 1, 2}, true, clipOn), "ADD var4, var1, var2;\nADD_SAT var4, var4, var3;\n"},
      {"three in place in input 1", node<FluxelOpNode_Add>({0, 1, 2}, false),
       "ADD var1, var1, var2;\nADD var1, var1, var3;\n"},
      {"three, opacity", node<FluxelOpNode_Add>({0, 1, 2}, true, opacity(1, 0.5f)),
       "ADD temp1, var1, var2;\nADD temp1, temp1, var3;\nLRP var4, 0.500000, temp1, var1; \n"},
      {"only input 2, clipped", node<FluxelOpNode_Add>({1}, true, clipOn), ""},
      {"nothing", node<FluxelOpNode_Add>({}), std::nullopt},
  });
}

// The result lands in var3, which is also input 3. Writing the partial sum there would destroy
// input 3 before the second ADD reads it, so the first sum goes to temp1.
TEST(Add, SumsInAFreeVariableWhenComputingInInput3) {
  OperatorTestGraph g;
  FluxelNode* add = g.add(FluxelOpNode_Add::create("add", nullptr));
  g.connect(g.colour(), add, 0);
  g.connect(g.colour(), add, 1);
  g.connect(g.colour(false), add, 2);  // only input 3 may be reused
  EXPECT_EQ(g.text(add), "ADD temp1, var1, var2;\nADD var3, temp1, var3;\n");
}

// The type follows the connections as they stand: a single scalar keeps the output scalar, read as
// var1.x, and adding one colour source makes the same node a colour node.
TEST(Add, PassThroughAndTyping) {
  OperatorTestGraph g;
  FluxelNode* add = g.add(FluxelOpNode_Add::create("add", nullptr));
  g.connect(g.scalar(), add, 1);
  g.setBool(add, 0, true);
  EXPECT_TRUE(add->isNoOp());  // a lone input passes through, also while clipping
  EXPECT_EQ(g.variable(add), "var1.x");
  EXPECT_NE(add->typeOfOutputAtIndex(0), kFluxelPortDataType_Color);  // every connected input scalar
  g.connect(g.colour(), add, 2);
  EXPECT_EQ(add->typeOfOutputAtIndex(0), kFluxelPortDataType_Color);
}

TEST(Blend, Texts) {
  auto bias = [](float b, float op = 1.0f) {
    return [=](OperatorTestGraph& g, FluxelNode* n) {
      g.setFloat(n, FluxelOpNode_Average::kBias, b);
      g.setFloat(n, FluxelOpNode_Average::kOpacity, op);
    };
  };
  expectTexts({
      {"bias 0.25", node<FluxelOpNode_Average>({0, 1}, true, bias(0.25f)), "LRP var3, 0.250000, var2, var1;\n"},
      {"opacity", node<FluxelOpNode_Average>({0, 1}, true, bias(0.5f, 0.5f)),
       "LRP temp1, 0.500000, var2, var1; \nLRP var3, 0.500000, temp1, var1; \n"},
      {"one input, clipped", node<FluxelOpNode_Average>({1}, true, clipOn), "MOV_SAT var2, var1; \n"},
      {"one input", node<FluxelOpNode_Average>({1}), ""},
      {"opacity zero", node<FluxelOpNode_Average>({0, 1}, true, bias(0.5f, 0.0f)), ""},
      {"nothing", node<FluxelOpNode_Average>({}), std::nullopt},
  });
  // The constant opacity is set to 0 first, which on its own would make the node a no-op. Driving
  // the parameter must override that stored value.
  OperatorTestGraph g;
  FluxelNode* blend = node<FluxelOpNode_Average>({0, 1}, true, bias(0.3f, 0.0f))(g);
  g.drive(g.scalar(), blend, FluxelOpNode_Average::kOpacity);
  EXPECT_FALSE(blend->isNoOp());  // a per-pixel opacity never settles at zero
}

// The two inputs are not interchangeable when one stands alone with clipping on: a lone input 2
// yields MOV_SAT, a lone input 1 yields empty text.
TEST(LightenMax, TextsAndPassThrough) {
  expectTexts({
      {"both", node<FluxelOpNode_Max>({0, 1}), "MAX var3, var1, var2;\n"},
      {"both, opacity", node<FluxelOpNode_Max>({0, 1}, true, opacity(1, 0.5f, true)),
       "MAX temp1, var1, var2;\nLRP_SAT var3, 0.500000, temp1, var1; \n"},
      {"only input 2, clipped", node<FluxelOpNode_Max>({1}, true, clipOn), "MOV_SAT var2, var1; \n"},
      {"only input 1, clipped", node<FluxelOpNode_Max>({0}, true, clipOn), ""},
      {"nothing", node<FluxelOpNode_Max>({}), std::nullopt},
  });
  OperatorTestGraph g;
  FluxelNode* max = node<FluxelOpNode_Max>({1})(g);
  EXPECT_EQ(g.variable(max), "var1");
}

// Bounds 0 and 1 are exactly what _SAT applies, so one MOV_SAT is enough. At opacity 0.5 the
// clamped value must be mixed with the original, and the general MAX and MIN pair is written to
// temp1 instead. MAX against the low bound runs before MIN against the high one.
TEST(Clip, Texts) {
  auto bounds = [](float lo, float hi, float op) {
    return [=](OperatorTestGraph& g, FluxelNode* n) {
      g.setFloat(n, FluxelOpNode_Clip::kLow, lo);
      g.setFloat(n, FluxelOpNode_Clip::kHigh, hi);
      g.setFloat(n, FluxelOpNode_Clip::kOpacity, op);
    };
  };
  expectTexts({
      {"default bounds", node<FluxelOpNode_Clip>({0}), "MOV_SAT var2, var1;\n"},
      {"default bounds, opacity", node<FluxelOpNode_Clip>({0}, true, bounds(0, 1, 0.5f)),
       "MAX temp1, var1, 0.000000; \nMIN temp1, temp1, 1.000000; \nLRP var2, 0.500000, temp1, var1; \n"},
      {"other bounds", node<FluxelOpNode_Clip>({0}, true, bounds(-0.5f, 2, 1)),
       "MAX temp1, var1, -0.500000; \nMIN var2, temp1, 2.000000; \n"},
      {"unconnected", node<FluxelOpNode_Clip>({}), std::nullopt},
  });
  // The scalar input is read as var1.x, which repeats its value in all four channels, so MAX can
  // fill the whole of temp1 and MIN can then compare it with a colour bound channel by channel.
  OperatorTestGraph g;
  FluxelNode* clip = g.add(FluxelOpNode_Clip::create("c", nullptr));
  g.connect(g.scalar(), clip, 0);
  EXPECT_NE(clip->typeOfOutputAtIndex(0), kFluxelPortDataType_Color);
  g.drive(g.colour(), clip, FluxelOpNode_Clip::kHigh);  // a colour bound makes the node colour
  EXPECT_EQ(clip->typeOfOutputAtIndex(0), kFluxelPortDataType_Color);
  EXPECT_EQ(clip->nodeType(), kFluxelNodeType_ClippingOperator);
  EXPECT_EQ(g.text(clip), "MAX temp1, var1.x, 0.000000; \nMIN var3, temp1, var2; \n");
}

// With a constant divisor and opacity, both collapse into one factor, opacity / divisor + (1 -
// opacity): for 2 and 0.5 that is 0.25 + 0.5 = 0.75, and no LRP is needed. A factor of 1 needs no
// instruction unless clipping asks for MOV_SAT. RCP works on a single value, so a per-pixel
// divisor is inverted once per channel for a colour result, even if the divisor itself is scalar.
TEST(Divide, Texts) {
  auto by = [](float d, float op = 1.0f, bool clip = false) {
    return [=](OperatorTestGraph& g, FluxelNode* n) {
      g.setFloat(n, FluxelOpNode_Divide::kDivisor, d);
      g.setFloat(n, FluxelOpNode_Divide::kOpacity, op);
      g.setBool(n, 0, clip);
    };
  };
  auto perPixel = [](bool colour, float op = 1.0f) {
    return [=](OperatorTestGraph& g, FluxelNode* n) {
      // The cast gives both branches of the conditional one common pointer type.
      g.drive(colour ? static_cast<FluxelNode*>(g.colour()) : g.scalar(), n, FluxelOpNode_Divide::kDivisor);
      g.setFloat(n, FluxelOpNode_Divide::kOpacity, op);
    };
  };
  // An opacity known only per pixel cannot be merged into the factor, so 1/4 is multiplied in
  // first and a separate LRP follows.
  auto perPixelOpacity = [](OperatorTestGraph& g, FluxelNode* n) {
    g.setFloat(n, FluxelOpNode_Divide::kDivisor, 4);
    g.drive(g.scalar(), n, FluxelOpNode_Divide::kOpacity);
  };
  expectTexts({
      {"by 2, opacity 0.5", node<FluxelOpNode_Divide>({0}, true, by(2, 0.5f)), "MUL var2, var1, 0.750000; \n"},
      {"by 1", node<FluxelOpNode_Divide>({0}, true, by(1)), ""},
      {"by 1, clipped", node<FluxelOpNode_Divide>({0}, true, by(1, 1, true)), "MOV_SAT var2, var1; \n"},
      {"by 4, opacity per pixel", node<FluxelOpNode_Divide>({0}, true, perPixelOpacity),
       "MUL temp1, var1, 0.250000; \nLRP var3, var2.x, temp1, var1; \n"},
      {"by a colour", node<FluxelOpNode_Divide>({0}, true, perPixel(true)),
       "RCP temp1.r, var2.r; \nRCP temp1.g, var2.g; \nRCP temp1.b, var2.b; \nRCP temp1.a, var2.a; \n"
       "MUL var3, var1, temp1; \n"},
      {"colour by a scalar, opacity", node<FluxelOpNode_Divide>({0}, true, perPixel(false, 0.5f)),
       "RCP temp1.r, var2.x; \nRCP temp1.g, var2.x; \nRCP temp1.b, var2.x; \nRCP temp1.a, var2.x; \n"
       "MUL temp1, var1, temp1; \nLRP var3, 0.500000, temp1, var1; \n"},
      {"unconnected", node<FluxelOpNode_Divide>({}), std::nullopt},
  });
  OperatorTestGraph g;
  FluxelNode* div = g.add(FluxelOpNode_Divide::create("d", nullptr));
  g.connect(g.scalar(), div, 0);
  g.drive(g.scalar(), div, FluxelOpNode_Divide::kDivisor);
  EXPECT_EQ(g.text(div), "RCP temp1.x, var2.x; \nMUL var3.x, var1.x, temp1.x; \n");
  // Editing the same node and asking again must give new text with the same variable numbers;
  // nothing from the first request may linger.
  g.setFloat(div, FluxelOpNode_Divide::kOpacity, 0.5f);
  EXPECT_EQ(g.text(div), "RCP temp1.x, var2.x; \nMUL temp1, var1.x, temp1.x; \nLRP var3.x, 0.500000, temp1, var1.x; \n");
}

// Dividing by zero would give infinity, which %f does not print as a number, so the factor is held
// at FLT_MAX. Its sign follows the sign of the zero. Since -0.0f == 0.0f is true, an ordinary
// comparison cannot tell the two cases apart.
TEST(Divide, AConstantZeroDivisorWritesTheLargestFiniteFactor) {
  OperatorTestGraph g;
  FluxelNode* div = node<FluxelOpNode_Divide>({0})(g);
  g.setFloat(div, FluxelOpNode_Divide::kDivisor, 0.0f);
  EXPECT_EQ(g.text(div), foundation::format("MUL var2, var1, %f; \n", double(FLT_MAX)));
  g.setFloat(div, FluxelOpNode_Divide::kDivisor, -0.0f);
  EXPECT_EQ(g.text(div), foundation::format("MUL var2, var1, %f; \n", -double(FLT_MAX)));
}

// LG2 is the logarithm at hand, so other bases are reached by multiplying by 1 / log2(base): for
// base 10 that is 1 / 3.321928 = 0.301030. LG2 takes one value at a time, hence a line per
// channel, and the colour forms write r, g and b but not alpha. A per-pixel base has its factor
// computed in the program, with LG2 and then RCP, and kept in temp1.a.
TEST(Log, Texts) {
  auto perPixelBase = [](float op) {
    return [=](OperatorTestGraph& g, FluxelNode* n) {
      g.drive(g.scalar(), n, FluxelOpNode_Log::kBase);
      g.setFloat(n, FluxelOpNode_Log::kOpacity, op);
    };
  };
  expectTexts({
      {"base 10", node<FluxelOpNode_Log>({0}),
       "LG2 var2.r, var1.r;\nLG2 var2.g, var1.g;\nLG2 var2.b, var1.b;\nMUL var2.rgb, var2, 0.301030;\n"},
      {"base 10, opacity", node<FluxelOpNode_Log>({0}, true, opacity(2, 0.5f, true)),
       "LG2 temp1.r, var1.r;\nLG2 temp1.g, var1.g;\nLG2 temp1.b, var1.b;\nMUL temp1.rgb, temp1, 0.301030;\n"
       "LRP_SAT var2.rgb, 0.500000, temp1, var1; \n"},
      {"per-pixel base", node<FluxelOpNode_Log>({0}, true, perPixelBase(1)),
       "LG2 temp1.r, var2.x;\nRCP temp1.a, temp1.r;\nLG2 var3.r, var1.r;\nLG2 var3.g, var1.g;\nLG2 var3.b, var1.b;\n"
       "MUL var3.rgb, var3, temp1.a;\n"},
      {"unconnected", node<FluxelOpNode_Log>({}), std::nullopt},
  });
  OperatorTestGraph g;
  FluxelNode* log = g.add(FluxelOpNode_Log::create("l", nullptr));
  g.connect(g.scalar(), log, 0);
  // Base 2 has the factor 1, yet the MUL is still written.
  g.setFloat(log, FluxelOpNode_Log::kBase, 2);
  EXPECT_EQ(g.text(log), "LG2 var2.x, var1.x;\nMUL var2.x, var2.x, 1.000000;\n");
  // One temp serves three purposes here: r holds the log of the base, a its reciprocal and g the
  // log of the input. The separate channels matter, because the final MUL still needs g and a
  // before it overwrites temp1.
  g.drive(g.scalar(), log, FluxelOpNode_Log::kBase);
  g.setFloat(log, FluxelOpNode_Log::kOpacity, 0.5f);
  EXPECT_EQ(g.text(log), "LG2 temp1.r, var2.x;\nRCP temp1.a, temp1.r;\nLG2 temp1.g, var1.x;\n"
                         "MUL temp1, temp1.g, temp1.a;\nLRP var3.x, 0.500000, temp1, var1.x; \n");
}

// Unlike the other nodes tested here, an unconnected Reciprocal yields empty text rather than
// none. A colour takes one RCP per channel, alpha included, and clipping marks each of them since
// each writes a final value.
TEST(Reciprocal, TextsAndTyping) {
  expectTexts({
      {"colour", node<FluxelOpNode_Reciprocal>({0}, true, clipOn),
       "RCP_SAT var2.r, var1.r; \nRCP_SAT var2.g, var1.g; \nRCP_SAT var2.b, var1.b; \nRCP_SAT var2.a, var1.a; \n"},
      {"unconnected is an empty no-op", node<FluxelOpNode_Reciprocal>({}), ""},
  });
  OperatorTestGraph g;
  FluxelNode* rcp = g.add(FluxelOpNode_Reciprocal::create("r", nullptr));
  g.connect(g.scalar(), rcp, 0);
  EXPECT_EQ(rcp->connectionType(), kFluxelPortDataType_Scalar);  // the source's type unchanged
  EXPECT_EQ(g.text(rcp), "RCP var2.x, var1.x; \n");
}

// The default power is 1, which leaves the input unchanged and so needs no instruction, or a
// MOV_SAT when clipping. POW works on one value at a time, so a colour takes four lines.
TEST(RaiseToPower, Texts) {
  auto power = [](float p) {
    return [=](OperatorTestGraph& g, FluxelNode* n) { g.setFloat(n, FluxelOpNode_ScalarExp::kPower, p); };
  };
  // A power driven by this node is still a known number. It appears as the literal 2.000000 and
  // takes up no variable, which is why the result is var2 and not var3.
  auto numberPower = [](OperatorTestGraph& g, FluxelNode* n) {
    FluxelConvNode_Float* number = g.add(FluxelConvNode_Float::create("2", nullptr));
    g.setFloat(number, 0, 2.0f);
    g.drive(number, n, FluxelOpNode_ScalarExp::kPower);
  };
  auto colourPower = [](OperatorTestGraph& g, FluxelNode* n) {
    g.drive(g.colour(), n, FluxelOpNode_ScalarExp::kPower);
  };
  expectTexts({
      {"power 1", node<FluxelOpNode_ScalarExp>({0}), ""},
      {"power 1, clipped", node<FluxelOpNode_ScalarExp>({0}, true, clipOn), "MOV_SAT var2, var1; \n"},
      {"power 0.5", node<FluxelOpNode_ScalarExp>({0}, true, power(0.5f)),
       "POW var2.r, var1.r, 0.500000; \nPOW var2.g, var1.g, 0.500000; \nPOW var2.b, var1.b, 0.500000; \n"
       "POW var2.a, var1.a, 0.500000; \n"},
      {"a Number node's power", node<FluxelOpNode_ScalarExp>({0}, true, numberPower),
       "POW var2.r, var1.r, 2.000000; \nPOW var2.g, var1.g, 2.000000; \nPOW var2.b, var1.b, 2.000000; \n"
       "POW var2.a, var1.a, 2.000000; \n"},
      {"both colour", node<FluxelOpNode_ScalarExp>({0}, true, colourPower),
       "POW var3.r, var1.r, var2.r;\nPOW var3.g, var1.g, var2.g;\nPOW var3.b, var1.b, var2.b;\n"
       "POW var3.a, var1.a, var2.a;\n"},
      {"unconnected", node<FluxelOpNode_ScalarExp>({}), std::nullopt},
  });
  OperatorTestGraph g;
  FluxelNode* pow = g.add(FluxelOpNode_ScalarExp::create("p", nullptr));
  g.connect(g.scalar(), pow, 0);
  g.drive(g.scalar(), pow, FluxelOpNode_ScalarExp::kPower);
  EXPECT_EQ(g.text(pow), "POW var3.x, var1.x, var2.x; \n");
}

// For constant ranges the scale is (outMax - outMin) / (inMax - inMin) and the offset is outMin -
// inMin * scale. Mapping 1..3 to -1..1 gives scale 2 / 2 = 1 and offset -1 - 1 = -2. Equal input
// bounds would divide by zero, so the scale becomes 0 and the output minimum remains. A zero
// offset does not by itself select the shorter MUL: 0..1 to 0..4 still uses MAD.
TEST(ChangeRange, Texts) {
  auto ranges = [](float imin, float imax, float omin, float omax) {
    return [=](OperatorTestGraph& g, FluxelNode* n) {
      g.setFloat(n, 0, imin), g.setFloat(n, 1, imax), g.setFloat(n, 2, omin), g.setFloat(n, 3, omax);
    };
  };
  auto drivenMax = [](OperatorTestGraph& g, FluxelNode* n) { g.drive(g.scalar(), n, FluxelOpNode_ChangeRange::kInMax); };
  // With both input bounds per pixel, the program normalises first and applies the output range
  // last. For bounds 1 and 3 and input 2, temp1 becomes 1 / 2 = 0.5, temp2 is 1 * 0.5, temp1 is
  // then 2 * 0.5 = 1, and the difference 0.5 times 3 gives 1.5. The product for temp2 must come
  // before temp1 is overwritten, because both products use the reciprocal.
  auto drivenBoth = [](OperatorTestGraph& g, FluxelNode* n) {
    g.drive(g.scalar(), n, FluxelOpNode_ChangeRange::kInMin);
    g.drive(g.scalar(), n, FluxelOpNode_ChangeRange::kInMax);
    g.setFloat(n, FluxelOpNode_ChangeRange::kOutMax, 3);
  };
  // The constant input range is still folded into one MAD; only the output range is worked out per
  // pixel. With input 1 and a driven minimum of 0.2, temp1 is 0.5, temp2 is 1 - 0.2 = 0.8, and the
  // result is 0.5 * 0.8 + 0.2 = 0.6.
  auto drivenOutput = [](OperatorTestGraph& g, FluxelNode* n) {
    g.setFloat(n, FluxelOpNode_ChangeRange::kInMax, 2);
    g.drive(g.scalar(), n, FluxelOpNode_ChangeRange::kOutMin);
  };
  expectTexts({
      {"0..2 to 0..1", node<FluxelOpNode_ChangeRange>({0}, true, ranges(0, 2, 0, 1)), "MUL var2, var1, 0.500000;\n"},
      {"0..2 to 1..2", node<FluxelOpNode_ChangeRange>({0}, true, ranges(0, 2, 1, 2)),
       "MAD var2, var1, 0.500000, 1.000000;\n"},
      {"1..2 to 0..1", node<FluxelOpNode_ChangeRange>({0}, true, ranges(1, 2, 0, 1)),
       "MAD var2, var1, 1.000000, -1.000000;\n"},
      {"0..1 to 0..4", node<FluxelOpNode_ChangeRange>({0}, true, ranges(0, 1, 0, 4)),
       "MAD var2, var1, 4.000000, 0.000000;\n"},
      {"1..3 to -1..1", node<FluxelOpNode_ChangeRange>({0}, true, ranges(1, 3, -1, 1)),
       "MAD var2, var1, 1.000000, -2.000000;\n"},
      {"equal input bounds give the output minimum", node<FluxelOpNode_ChangeRange>({0}, true, ranges(1, 1, 2, 5)),
       "MAD var2, var1, 0.000000, 2.000000;\n"},
      {"defaults", node<FluxelOpNode_ChangeRange>({0}), ""},
      {"unconnected", node<FluxelOpNode_ChangeRange>({}), std::nullopt},
      {"input max per pixel", node<FluxelOpNode_ChangeRange>({0}, true, drivenMax),
       "RCP temp1.rgba, var2.x;\nMUL var3, var1, temp1;\n"},
      {"input range per pixel", node<FluxelOpNode_ChangeRange>({0}, true, drivenBoth),
       "SUB temp1.a, var3.x, var2.x;\nRCP temp1.rgba, temp1.a;\nMUL temp2, var2.x, temp1;\nMUL temp1, var1, temp1;\n"
       "SUB var4, temp1, temp2;\nMAD var4, var4, 3.000000, 0.000000; \n"},
      {"output min per pixel", node<FluxelOpNode_ChangeRange>({0}, true, drivenOutput),
       "MAD temp1, var1, 0.500000, -0.000000;\nSUB temp2, 1.000000, var2.x;\nMAD var3, temp1, temp2, var2.x; \n"},
  });
}

// ----- folding

struct FoldCase {
  const char* label;
  Build build;
  float value;
};

// Here the position in the list is the input index, unlike the list of indices that node() takes,
// so a gap needs a placeholder. NaN serves because it is the one float value that does not equal
// itself.
template <class T>
Build folded(std::vector<float> inputs, std::function<void(OperatorTestGraph&, FluxelNode*)> edit = {}) {
  return [=](OperatorTestGraph& g) -> FluxelNode* {
    FluxelNode* n = g.add(T::create("n", nullptr));
    for (size_t i = 0; i < inputs.size(); ++i)
      if (inputs[i] == inputs[i]) g.connect(g.constant(inputs[i]), n, int(i));  // NaN: leave unconnected
    if (edit) edit(g, n);
    return n;
  };
}

// Folding must give the numbers that the instructions would. Invert of 0.2 at opacity 0.5 is 0.5 *
// 0.8 + 0.5 * 0.2 = 0.5. Add with input 1 missing sums 0.5 and 0.25 to 0.75, then mixes with its
// first connected input: 0.5 * 0.75 + 0.5 * 0.5 = 0.625. Results that would be infinite, such as
// the log or reciprocal of 0, stay at the finite limits.
TEST(Arithmetic, FoldingValues) {
  const float none = NAN;
  auto set = [](int index, float v) {
    return [=](OperatorTestGraph& g, FluxelNode* n) { g.setFloat(n, index, v); };
  };
  const FoldCase cases[] = {
      {"abs", folded<FluxelOpNode_Abs>({-0.75f}), 0.75f},
      {"invert, opacity 0.5", folded<FluxelOpNode_Invert>({0.2f}, set(1, 0.5f)), 0.5f},
      {"add, first connected mixes", folded<FluxelOpNode_Add>({none, 0.5f, 0.25f}, set(1, 0.5f)), 0.625f},
      {"add clipped", folded<FluxelOpNode_Add>({0.9f, 0.8f}, clipOn), 1.0f},
      {"subtract", folded<FluxelOpNode_Subtract>({0.5f, 0.75f}), -0.25f},
      {"subtract clipped", folded<FluxelOpNode_Subtract>({0.5f, 0.75f}, clipOn), 0.0f},
      {"subtract, a lone input 2 is copied", folded<FluxelOpNode_Subtract>({none, 0.5f}), 0.5f},
      {"min", folded<FluxelOpNode_Min>({0.3f, 0.2f}), 0.2f},
      {"multiply", folded<FluxelOpNode_Multiply>({0.5f, 3.0f}), 1.5f},
      {"blend", folded<FluxelOpNode_Average>({0.0f, 1.0f}, set(1, 0.25f)), 0.25f},
      {"max, opacity", folded<FluxelOpNode_Max>({0.2f, 0.6f}, set(1, 0.5f)), 0.4f},
      {"clip", folded<FluxelOpNode_Clip>({1.5f}), 1.0f},
      {"clip, low above high gives low", folded<FluxelOpNode_Clip>({0.5f}, set(0, 0.8f)), 0.8f},
      {"divide", folded<FluxelOpNode_Divide>({1.0f}, set(1, 4.0f)), 0.25f},
      {"divide by 0 is the largest finite value", folded<FluxelOpNode_Divide>({1.0f}, set(1, 0.0f)), FLT_MAX},
      {"log base 10", folded<FluxelOpNode_Log>({100.0f}), 2.0f},
      {"log of 0 is the lowest finite value", folded<FluxelOpNode_Log>({0.0f}), -FLT_MAX},
      {"reciprocal", folded<FluxelOpNode_Reciprocal>({4.0f}), 0.25f},
      {"reciprocal of 0", folded<FluxelOpNode_Reciprocal>({0.0f}), FLT_MAX},
      {"power", folded<FluxelOpNode_ScalarExp>({3.0f}, set(1, 2.0f)), 9.0f},
      {"change range", folded<FluxelOpNode_ChangeRange>({0.5f}, set(3, 5.0f)), 2.5f},
      {"change range, equal input bounds", folded<FluxelOpNode_ChangeRange>({0.5f}, set(1, 0.0f)), 0.0f},
  };
  for (const FoldCase& c : cases) {
    SCOPED_TRACE(c.label);
    OperatorTestGraph g;
    FluxelNode* n = c.build(g);
    // An ASSERT, because the float value read below has meaning only for a node that outputs a
    // float. A failure here ends the whole test, so later cases do not run.
    ASSERT_TRUE(n->outputsFloat());
    EXPECT_EQ(g.text(n), "");
    EXPECT_FLOAT_EQ(n->floatValue(), c.value);
    // A folded node that computes something is read as its printed literal. A no-op is left out
    // because it hands on the variable of its source.
    if (!n->isNoOp()) { EXPECT_EQ(g.variable(n), foundation::format("%f", double(n->floatValue()))); }
  }
}

// The sum 1.7 clips to 1.0 and enters the MUL as a number. The folded node takes up no variable,
// so the colour source is var1 although it was connected second.
TEST(Arithmetic, AConsumerOfAFoldedNodeReadsItsLiteral) {
  OperatorTestGraph g;
  FluxelNode* add = folded<FluxelOpNode_Add>({0.9f, 0.8f}, clipOn)(g);
  FluxelNode* mul = g.add(FluxelOpNode_Multiply::create("m", nullptr));
  g.connect(add, mul, 0);
  g.connect(g.colour(), mul, 1);
  EXPECT_EQ(g.text(mul), "MUL var2, 1.000000, var1;\n");
}

}  // namespace
