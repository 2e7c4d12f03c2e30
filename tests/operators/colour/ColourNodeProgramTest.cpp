// Program text of the colour-space, Cineon, curve and three-way nodes as
// they write it into a generation: with a variable of their own (the source
// also feeds another node) and computing in their input's variable; scalar
// sources, unconnected inputs, folding, registration and no-op state.
#include <gtest/gtest.h>

#include <functional>

#include "cascor/CascorNodeClasses.h"
#include "engine/FluxelNodeRegistry.h"
#include "nodes/operators/FluxelOpNode_3way.h"
#include "nodes/operators/FluxelOpNode_CubicSpline.h"
#include "nodes/operators/FluxelOpNode_LabtoXYZ.h"
#include "nodes/operators/FluxelOpNode_LinToLog.h"
#include "nodes/operators/FluxelOpNode_LogToLin.h"
#include "nodes/operators/FluxelOpNode_Luminance.h"
#include "nodes/operators/FluxelOpNode_RGBtoHSV.h"
#include "nodes/operators/FluxelOpNode_RGBtoYUV.h"
#include "nodes/operators/FluxelOpNode_XYZtoYxy.h"
#include "nodes/operators/FluxelOpNode_YUVtoRGB.h"
#include "nodes/operators/FluxelOpNode_YxytoXYZ.h"
#include "tests/operators/nodes/OperatorTestGraph.h"

namespace {

using foundation::Ref;
using Make = std::function<Ref<FluxelNode>()>;

// One node and the exact text it must write. In the expected strings var1 is the source's
// variable, var2 the node's own, and temp1 and temp2 are scratch. A node computing in place writes
// its result back to var1 and never mentions var2.
struct TextCase {
  const char* name;
  Make make;
  bool sharedSource;  // the source feeds another node too: the node gets a variable of its own
  // Runs after the source is connected and before the text is generated.
  std::function<void(OperatorTestGraph&, FluxelNode*)> setup;
  // Compared character for character, so the spacing after each semicolon and the number of
  // decimals count.
  const char* expected;
};

// Answers a factory and not a node, because kTexts is filled during static initialisation, before
// the suite registers the node classes. Each test then gets a fresh node.
template <class T>
Make maker() {
  return [] { return Ref<FluxelNode>(T::create("node", nullptr)); };
}
// A callable that does nothing. The test calls setup unconditionally, and an empty std::function
// would throw.
auto none = [](OperatorTestGraph&, FluxelNode*) {};

// In-place programs gather their result in temp1 while var1 is still being read, and write var1
// last; overwriting it sooner would spoil the later instructions. RGB to YUV drops its alpha move
// there because alpha is already in place. In L*a*b* to XYZ, 0.008621 is 1/116, 0.137931 is
// 16/116, and 0.002 and 0.005 are 1/500 and 1/200. In Linear to Cineon, 90.309 is 300 · log10(2),
// which turns the base-2 logarithm of LG2 into 300 codes per decade.
const TextCase kTexts[] = {
    {"RGB to YUV, own variable", maker<FluxelOpNode_RGBtoYUV>(), true, none,
     "DP3 temp1.r, var1, {0.2126, 0.7152, 0.0722, 0.0}; \nDP3 temp1.g, var1, {-0.114572, -0.385428, 0.5, 0.0}; \n"
     "DP3 temp1.b, var1, {0.5, -0.454153, -0.045847, 0.0}; \nADD var2.rgb, temp1, {0.0, 0.5, 0.5, 0.0}; \n"
     "MOV var2.a, var1.a;\n"},
    {"RGB to YUV, in place", maker<FluxelOpNode_RGBtoYUV>(), false, none,
     "DP3 temp1.r, var1, {0.2126, 0.7152, 0.0722, 0.0}; \nDP3 temp1.g, var1, {-0.114572, -0.385428, 0.5, 0.0}; \n"
     "DP3 temp1.b, var1, {0.5, -0.454153, -0.045847, 0.0}; \nADD var1.rgb, temp1, {0.0, 0.5, 0.5, 0.0}; \n"},
    {"YUV to RGB, Rec. 601, clipped", maker<FluxelOpNode_YUVtoRGB>(), true,
     [](OperatorTestGraph& g, FluxelNode* n) {
       // Clipping turns each write to var2 into its _SAT form. The subtraction into temp1 stays
       // unclamped, since centred chroma is negative for half its range. Popup item 1 selects the
       // Rec. 601 factors, such as 1.402 for red.
       g.setBool(n, FluxelOpNode_YUVtoRGB::kClip, true);
       g.setPopup(n, FluxelOpNode_YUVtoRGB::kFunction, 1);
     },
     "SUB temp1, var1, {0.0, 0.5, 0.5, 0.0}; \nMAD_SAT var2.r, temp1.b, 1.402, temp1.r; \n"
     "DP3_SAT var2.g, temp1, {1.0, -0.344136, -0.714136, 0.0}; \nMAD_SAT var2.b, temp1.g, 1.772, temp1.r; \n"
     "MOV_SAT var2.a, var1.a;\n"},
    {"Luminance writes a scalar in its input's variable", maker<FluxelOpNode_Luminance>(), false, none,
     "DP3 var1.x, var1, {0.2126, 0.7152, 0.0722, 0.0}; \n"},
    {"XYZ to xyY, own variable", maker<FluxelOpNode_XYZtoYxy>(), true, none,
     "DP3 var2.w, var1, {1.0, 1.0, 1.0, 0.0}; \nRCP var2.w, var2.w; \nMOV var2.b, var1.y; \n"
     "MUL var2.r, var1.x, var2.w; \nMUL var2.g, var1.y, var2.w; \nMOV var2.a, var1.a; \n"},
    {"XYZ to xyY, in place computes in a temporary", maker<FluxelOpNode_XYZtoYxy>(), false, none,
     "DP3 temp1.w, var1, {1.0, 1.0, 1.0, 0.0}; \nRCP temp1.w, temp1.w; \nMOV temp1.b, var1.y; \n"
     "MUL temp1.r, var1.x, temp1.w; \nMUL temp1.g, var1.y, temp1.w; \nMOV temp1.a, var1.a; \nMOV var1, temp1; \n"},
    {"xyY to XYZ, in place", maker<FluxelOpNode_YxytoXYZ>(), false, none,
     "RCP temp1.w, var1.g; \nMUL temp1.x, var1.r, var1.b; \nMUL temp1.x, temp1.x, temp1.w; \nSUB temp1.z, 1.0, var1.r; \n"
     "SUB temp1.z, temp1.z, var1.g; \nMUL temp1.z, temp1.z, var1.b; \nMUL temp1.z, temp1.z, temp1.w; \n"
     "MOV temp1.y, var1.b; \nMOV temp1.a, var1.a; \nMOV var1, temp1; \n"},
    {"L*a*b* to XYZ with D65 keeps alpha in its own variable", maker<FluxelOpNode_LabtoXYZ>(), true,
     [](OperatorTestGraph& g, FluxelNode* n) { g.setPopup(n, FluxelOpNode_LabtoXYZ::kWhite, 2); },
     "MAD temp1.y, var1.r, 0.008621, 0.137931; \nMAD temp1.x, var1.g, 0.002000, temp1.y; \n"
     "MUL temp1.a, var1.b, 0.005000; \nSUB temp1.z, temp1.y, temp1.a; \nSUB temp2, temp1, 0.206897; \n"
     "CMP temp2, temp2, 0.0, 1.0; \nMAX var2.rgb, temp1, 0.206897; \nPOW var2.x, var2.x, 3.0; \n"
     "POW var2.y, var2.y, 3.0; \nPOW var2.z, var2.z, 3.0; \nMAD temp1, temp1, 0.128419, -0.017713; \n"
     "LRP var2.rgb, temp2, var2, temp1; \nMUL var2.rgb, var2, {0.950166, 1.0, 1.087654}; \nMOV var2.a, var1.a;\n"},
    {"Linear to Cineon with the defaults", maker<FluxelOpNode_LinToLog>(), true, none,
     "ADD var2, var1, 0.010915617716;\nMUL var2, var2, 0.989202246434;\nLG2 var2.r, var2.r;\nLG2 var2.g, var2.g;\n"
     "LG2 var2.b, var2.b;\nMAD var2, var2, 90.309002287752, 685.000000000000;\nMUL var2, var2, 0.000977517107;\n"
     "MOV var2.a, 1.0;\n"},
    {"Cineon to Linear in place", maker<FluxelOpNode_LogToLin>(), false, none,
     "MUL temp2, var1, 1023.0;\nSUB temp1, temp2, 685.000000000000;\nMUL temp1, temp1, 0.003333333201;\n"
     "POW temp1.r, 10.0, temp1.r;\nPOW temp1.g, 10.0, temp1.g;\nPOW temp1.b, 10.0, temp1.b;\n"
     "MAD temp1, temp1, 1.010915617716, -0.010915617716;\nMOV temp1.a, 1.0;\nMOV var1, temp1;\n"},
    // The default segment's cubic term is the single-precision rounding of 0.
    {"Cubic Curve clipped in place clips its input variable", maker<FluxelOpNode_CubicSpline>(), false,
     [](OperatorTestGraph& g, FluxelNode* n) { g.setBool(n, FluxelOpNode_CubicSpline::kClip, true); },
     "MOV_SAT var1, var1;\nMAD temp1, -0.000000, var1, 0.000000;\nMAD temp1, temp1, var1, 1.000000;\n"
     "MAD var1, temp1, var1, 0.000000;\n"},
    {"Cubic Curve clipped, own variable", maker<FluxelOpNode_CubicSpline>(), true,
     [](OperatorTestGraph& g, FluxelNode* n) { g.setBool(n, FluxelOpNode_CubicSpline::kClip, true); },
     "MOV_SAT temp2, var1;\nMAD temp1, -0.000000, temp2, 0.000000;\nMAD temp1, temp1, temp2, 1.000000;\n"
     "MAD var2, temp1, temp2, 0.000000;\n"},
};

class ColourNodeText : public ::testing::TestWithParam<TextCase> {
 protected:
  // Runs once before the first test of this suite. Plain tests in this program call the
  // registration themselves, so it has to tolerate being repeated.
  static void SetUpTestSuite() { CascorRegisterNodeClasses(); }
};

}  // namespace

TEST_P(ColourNodeText, IsWrittenAsExpected) {
  const TextCase& c = GetParam();
  OperatorTestGraph g;
  // The flag decides between var2 and in-place output: with a second consumer, the source's
  // variable must survive this node.
  FluxelNode* source = g.colour(c.sharedSource);
  FluxelNode* node = g.add(c.make());
  g.connect(source, node, 0);
  c.setup(g, node);
  // The fallback keeps a node that gives no text apart from one that gives empty text, which is
  // what a folded node answers.
  EXPECT_EQ(g.text(node).value_or("<none>"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Nodes, ColourNodeText, ::testing::ValuesIn(kTexts), [](const auto& info) {
  std::string name;
  // GoogleTest accepts only letters, digits and underscores here, so "RGB to YUV, in place"
  // becomes RGB_to_YUV__in_place. Names that differ only in punctuation would collide. The cast
  // avoids passing a negative char to isalnum.
  for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
});

TEST(ColourNodes, ScalarSourcesAreCopiedAndUnconnectedInputsGiveNoText) {
  CascorRegisterNodeClasses();
  for (const Make& make : {maker<FluxelOpNode_RGBtoYUV>(), maker<FluxelOpNode_RGBtoHSV>(), maker<FluxelOpNode_LabtoXYZ>()}) {
    // A new graph for each node restarts the numbering, so the source is var1 and the node var2
    // every time.
    OperatorTestGraph g;
    FluxelNode* node = g.add(make());
    EXPECT_FALSE(g.text(node).has_value()) << node->className();
    EXPECT_TRUE(node->isNoOp());
    g.connect(g.scalar(), node, 0);
    // With a scalar source no conversion is written: the single value is spread over all
    // components.
    EXPECT_EQ(g.text(node).value_or(""), "MOV var2, var1.x;\n") << node->className();
  }
}

TEST(ColourNodes, ClipSetsTheNodeTypeOfTheYUVNodes) {
  OperatorTestGraph g;
  FluxelNode* yuv = g.add(FluxelOpNode_RGBtoYUV::create("yuv", nullptr));
  g.connect(g.colour(), yuv, 0);
  EXPECT_EQ(yuv->nodeType(), kFluxelNodeType_Operator);
  // The type is not fixed by the class: the same connected node changes from operator to clipping
  // operator when the parameter is set.
  g.setBool(yuv, FluxelOpNode_RGBtoYUV::kClip, true);
  EXPECT_EQ(yuv->nodeType(), kFluxelNodeType_ClippingOperator);
  EXPECT_FALSE(yuv->isNoOp());
}

TEST(ColourNodes, CineonNodesFoldLikeTheirPrograms) {
  OperatorTestGraph g;
  FluxelNode* log = g.add(FluxelOpNode_LinToLog::create("log", nullptr));
  FluxelNode* lin = g.add(FluxelOpNode_LogToLin::create("lin", nullptr));
  // A constant source lets both nodes compute their result while the program is generated. The
  // text is then empty and the value travels in the variable's name as a literal.
  g.connect(g.constant(1.0f), log, 0);
  g.connect(log, lin, 0);
  EXPECT_EQ(g.text(log).value_or("<none>"), "");
  // With an input of 1 the logarithm is 0, which leaves the white code: 685 / 1023 = 0.669599.
  EXPECT_EQ(g.variable(log).value_or(""), "0.669599");  // code 685 of 1023
  // Six printed digits would not be enough to get here: 0.669599 · 1023 is about 684.9998 and
  // would give 0.999998. The second fold must start from the unrounded value.
  EXPECT_EQ(g.variable(lin).value_or(""), "1.000000");
  EXPECT_EQ(g.variable(lin)->size(), 8u);
}

TEST(ColourNodes, AreRegisteredButTheThreeWayCorrectorIsNot) {
  CascorRegisterNodeClasses();
  for (const char* name : {"FluxelOpNode_ConvertRGBSpace", "FluxelOpNode_RGBtoXYZ", "FluxelOpNode_XYZtoRGB",
                           "FluxelOpNode_XYZtoYxy", "FluxelOpNode_YxytoXYZ", "FluxelOpNode_XYZtoLab",
                           "FluxelOpNode_LabtoXYZ", "FluxelOpNode_RGBtoHSV", "FluxelOpNode_HSVtoRGB",
                           "FluxelOpNode_RGBtoYUV", "FluxelOpNode_YUVtoRGB", "FluxelOpNode_Luminance",
                           "FluxelOpNode_LinToLog", "FluxelOpNode_LogToLin", "FluxelOpNode_Bezier",
                           "FluxelOpNode_CubicSpline"})
    EXPECT_NE(FluxelNodeRegistry::nodeClassWithClassName(name), nullptr) << name;
  // The corrector cannot be found by name, so code that needs it has to create it through its
  // class.
  EXPECT_EQ(FluxelNodeRegistry::nodeClassWithClassName("FluxelOpNode_3way"), nullptr);
  // Compares addresses: the lookup by identifier must answer the class's own descriptor object,
  // not an equal copy.
  EXPECT_EQ(FluxelNodeRegistry::nodeClassNamed("com.cascor.operators.rgbtoyuv"),
            &FluxelOpNode_RGBtoYUV::classDescriptor());
}
