// The operator frame: class metadata and construction of every class, the
// registry, the clip and opacity forms, folding precision, decode upgrades,
// parameter renaming and documents that carry fewer parameters.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "cascor/CascorNodeClasses.h"
#include "engine/FluxelNodeRegistry.h"
#include "nodes/operators/FluxelConvNode_Switch.h"
#include "nodes/operators/FluxelOpNode_Abs.h"
#include "nodes/operators/FluxelOpNode_Divide.h"
#include "nodes/operators/FluxelOpNode_Log.h"
#include "nodes/operators/FluxelOperatorNode.h"
#include "platform/foundation/Log.h"
#include "tests/operators/nodes/OperatorTestGraph.h"

namespace {

using foundation::Ref;

// The tests compare whole nodes with tables of expected strings, then follow shared operator
// behaviour through program text, constant folding and decoding. The kClasses table drives both
// the metadata test and the missing-parameter test, and each registers the classes before looking
// them up by name. Decoding is imitated by cutting a node's parameter list short and upgrading it.
// Renaming comes after the upgrade, because it refuses a list whose length differs from the
// class's names. Parameters are addressed by position throughout, so their order is part of what
// is checked.
std::string ports(const FluxelNode& n, bool inputs) {
  std::string s;
  const int64_t count = inputs ? n.inputCount() : n.outputCount();
  for (int64_t i = 0; i < count; ++i) {
    if (!s.empty()) s += ", ";
    // Gives "name:type" pairs, such as "input 1:2, input 2:2". Type 2 is colour, which is what an
    // unconnected Absolute Value reports on both sides.
    s += inputs ? n.nameOfInputAtIndex(i) + ":" + std::to_string(n.typeOfInputAtIndex(i))
                : n.nameOfOutputAtIndex(i) + ":" + std::to_string(n.typeOfOutputAtIndex(i));
  }
  return s;
}

// Joins the names in list order, so a reordered parameter fails the comparison just as a missing
// one does. An empty list gives "".
std::string params(const FluxelNode& n) {
  std::string s;
  for (auto& p : n.parameters()) s += (s.empty() ? "" : ", ") + p->name();
  return s;
}

// Expected facts about one class, as seen on a newly made node with nothing connected. Port types
// and node type can change later, with connections or with the clip flag.
struct ClassRow {
  const char* className;
  const char* display;
  const char* category;
  const char* description;
  const char* icon;
  const char* inputs;
  const char* outputs;
  // 4 is the plain operator type. 7 is expected here for Clip, and further down for Absolute Value
  // once its clip flag is on.
  FluxelNodeType nodeType;
  const char* parameters;
  bool hasNameList;  // answers nodeParameterNames
};

// The class name and the display name are separate lookup keys and can differ widely, as with
// FluxelOpNode_Average and "Blend". Both must be unique, since each has to lead back to the same
// descriptor. A class may have parameters and still no name list, as Absolute Value does; where it
// has a list, a new parameter needs a new name there too.
const ClassRow kClasses[] = {
    {"FluxelOpNode_Abs", "Absolute Value", "Math", "Returns the absolute value of the input.", "nodeicon_abs",
     "input:2", "color:2", 4, "Clip to 0-1, Effect opacity", false},
    {"FluxelOpNode_Add", "Add", "Math", "Adds input values together.", "nodeicon_add",
     "input 1:2, input 2:2, input 3:2", "color:2", 4, "Clip to 0-1, Effect opacity", false},
    {"FluxelOpNode_Average", "Blend", "Math", "Fades between two inputs.", "nodeicon_blend", "input 1:2, input 2:2",
     "color:2", 4, "Clip to 0-1, Bias, Effect opacity", true},
    {"FluxelOpNode_Clip", "Clip", "Math", "Clips the input color within the given range.", "nodeicon_clip",
     "input color:2", "color:2", 7, "Clip below, Clip above, Effect opacity", false},
    {"FluxelOpNode_Divide", "Divide", "Math", "Divides input 1 by the parameter", "nodeicon_divide",
     "value to divide:2", "value:2", 4, "Clip to 0-1, Divide by, Effect opacity", true},
    {"FluxelOpNode_Invert", "Invert", "Image", "Inverts the data between 0 and 1 (output = 1.0 - input).",
     "nodeicon_invert", "input:2", "color:2", 4, "Clip to 0-1, Effect opacity", false},
    {"FluxelOpNode_Log", "Log", "Math", "Returns the logarithm of the input.", "nodeicon_log", "input:2", "value:2", 4,
     "Clip to 0-1, Base, Effect opacity", true},
    {"FluxelOpNode_Max", "Lighten/Max", "Math",
     "For each channel, sets the output channel to the greatest of the two inputs.", "nodeicon_lighten",
     "input 1:2, input 2:2", "color:2", 4, "Clip to 0-1, Effect opacity", true},
    {"FluxelOpNode_Min", "Darken/Min", "Math",
     "For each channel, sets the output channel to the lowest of the two inputs.", "nodeicon_darken",
     "input 1:2, input 2:2", "color:2", 4, "Clip to 0-1", false},
    {"FluxelOpNode_Multiply", "Multiply", "Math", "Multiplies two input colors together.", "nodeicon_multiply",
     "input 1:2, input 2:2", "color:2", 4, "Clip to 0-1", false},
    {"FluxelOpNode_Reciprocal", "Reciprocal", "Math", "Divides 1 by the input", "nodeicon_reciprocal", "input:2",
     "value:2", 4, "Clip to 0-1", false},
    {"FluxelOpNode_ScalarExp", "Raise to power", "Math", "Raises the input the specified power (Input ^ Power).",
     "nodeicon_power", "input:2", "value:2", 4, "Clip to 0-1, Power", true},
    {"FluxelOpNode_Subtract", "Subtract", "Math", "Subtracts input2 from input1 (ie, result = input1 - input2).",
     "nodeicon_subtract", "input 1:2, input 2:2", "color:2", 4, "Clip to 0-1", false},
    {"FluxelOpNode_ChangeRange", "Change Range", "Math", "Scales and offsets a number value to fit a new range.",
     "nodeicon_changerange", "input:2", "color:2", 4,
     "Input range min, Input range max, Output range min, Output range max", true},
    {"FluxelOpNode_Distance3D", "Distance 3D", "Math", "Computes the distance between input 1 and input 2 in 3D space.",
     "nodeicon_distance3d", "input 1:2, input 2:2", "distance:1", 4, "Clip to 0-1", false},
    {"FluxelOpNode_DotProduct3", "Dot Product 3D", "Math", "Outputs the angle between two input vectors.",
     "nodeicon_dotproduct3d", "input 1:2, input 2:2", "dot product:1", 4, "", false},
    {"FluxelOpNode_NormalizeVector", "Normalize 3D", "Math",
     "Outputs the normalized vector and length of the input color vector.", "nodeicon_normalize3d", "input:2",
     "normalized vector:2, length of input vector:1", 4, "", false},
    {"FluxelOpNode_Rotate3D", "Rotate Vector 3D", "Math", "Rotates the input color vector in 3D space.",
     "nodeicon_rotate3d", "input:2", "rotated vector:2", 4, "X rotation, Y rotation, Z rotation", true},
    {"FluxelConvNode_Color", "Color", "Inputs", "Outputs a color.", "nodeicon_color", "", "color:2", 5,
     "Red, Green, Blue, Alpha", true},
    {"FluxelConvNode_ColorPicker", "Color Picker", "Inputs", "Uses values from a color picker.", "nodeicon_picker", "",
     "value:2", 5, "Host picker", true},
    {"FluxelConvNode_Float", "Number", "Inputs", "Exports a scalar number.", "nodeicon_number", "", "value:1", 6,
     "Value", true},
    {"FluxelConvNode_FloatSlider", "Slider", "Inputs", "Uses the input from a floating point slider.",
     "nodeicon_slider", "", "value:1", 5, "Host slider", true},
    {"FluxelConvNode_Scalar", "Scalar", "Channels", "Uses the first channel of the input as a scalar output.",
     "nodeicon_scalar", "input color:2", "scalar:1", 5, "", false},
    {"FluxelConvNode_ScalarFromColor", "Separate RGBA", "Channels", "Separates RGBA values from the input color.",
     "nodeicon_separate", "input color:2", "red:1, green:1, blue:1, alpha:1", 5, "", false},
    {"FluxelOpNode_ColorFromScalar", "Combine RGBA", "Channels", "Combines values into an output color.",
     "nodeicon_combine", "red:2, green:2, blue:2, alpha:2", "color:2", 4, "Clip to 0-1", false},
    {"FluxelOpNode_SwitchChannels", "Switch Channels", "Channels", "Switch an image's channels",
     "nodeicon_switchchannels", "input 1:2", "color:2", 4, "Clip to 0-1, Red, Green, Blue, Alpha", true},
    {"FluxelConvNode_Switch", "Switch", "Special", "Switches between two inputs.", "nodeicon_switch",
     "input 1:2, input 2:2", "color:2", 4, "Use second input, Per-pixel select mode", true},
};

TEST(OperatorClasses, EveryClassIsRegisteredWithItsMetadataPortsAndParameters) {
  // Must run before any lookup by name. Other tests here call it as well, so registering has to be
  // repeatable within one process.
  CascorRegisterNodeClasses();
  auto tree = FluxelTree::create(false);
  for (const ClassRow& row : kClasses) {
    SCOPED_TRACE(row.className);
    const FluxelNodeClass* k = FluxelNodeRegistry::nodeClassWithClassName(row.className);
    // An assertion that stops the test, because k is dereferenced from here on.
    ASSERT_NE(k, nullptr);
    // The descriptor's parent is FluxelNode's own, even for classes whose C++ base is
    // FluxelOperatorNode; the descriptor chain does not show that layer.
    EXPECT_EQ(k->parent(), &FluxelNode::classDescriptor());
    EXPECT_EQ(k->nodeClassName(), row.display);
    EXPECT_EQ(k->nodeClassCategory(), row.category);
    EXPECT_EQ(k->nodeClassDescription(), row.description);
    EXPECT_EQ(k->nodeClassIconName(), row.icon);
    // Looking up by display name must find the same descriptor object, which fails if two classes
    // share a display name.
    EXPECT_EQ(FluxelNodeRegistry::nodeClassNamed(row.display), k);
    Ref<FluxelNode> node = k->makeNode("n", tree.get());
    ASSERT_TRUE(node);
    EXPECT_EQ(node->className(), row.className);
    EXPECT_EQ(ports(*node, true), row.inputs);
    EXPECT_EQ(ports(*node, false), row.outputs);
    EXPECT_EQ(node->nodeType(), row.nodeType);
    EXPECT_EQ(params(*node), row.parameters);
    auto names = k->nodeParameterNames();
    EXPECT_EQ(names.has_value(), row.hasNameList);
    // Renaming on load gives up when the two counts differ, so a list that falls out of step with
    // the constructor would leave old names in place.
    if (names) { EXPECT_EQ(names->size(), node->parameters().size()); }
    // A copy is of the same class, with the same parameters.
    Ref<FluxelNode> copy = node->copy();
    EXPECT_EQ(copy->className(), row.className);
    EXPECT_EQ(params(*copy), row.parameters);
  }
}

// Divide's parameters are clip at 0, the divisor at 1 and opacity at 2. The opacity index is not
// fixed across classes: Absolute Value has it at 1.
TEST(OperatorClasses, StandardAndColourInputParameters) {
  auto divide = FluxelOpNode_Divide::create("d", nullptr);
  const FluxelParameter& clip = *divide->parameters()[0];
  EXPECT_EQ(clip.paramType(), kFluxelParameterType_Boolean);
  EXPECT_FALSE(clip.boolValue());
  const FluxelParameter& opacity = *divide->parameters()[2];
  EXPECT_EQ(opacity.minValue(), 0.0);
  EXPECT_EQ(opacity.maxValue(), 1.0);
  EXPECT_EQ(opacity.floatValue(), 1.0f);
  // Opacity does not ask for a program local parameter. This agrees with the forms below, where
  // its value stands as a literal in the text, such as 0.999000.
  EXPECT_FALSE(opacity.wantsProgramLocalParam());
  EXPECT_EQ(divide->parameters()[1]->input()->type(), kFluxelPortDataType_Color);  // a colour may drive it
  auto log = FluxelOpNode_Log::create("l", nullptr);
  // Unlike Divide's divisor, the base accepts one number and not a colour.
  EXPECT_EQ(log->parameters()[1]->input()->type(), kFluxelPortDataType_Scalar);
  EXPECT_EQ(log->parameters()[1]->floatValue(), 10.0f);
}

// ----- clip and opacity forms (on Absolute Value, the frame's plainest node)

struct FormCase {
  const char* label;
  bool clip;
  float opacity;
  int driver;  // 0 none, 1 a constant node (value 0.25), 2 a per-pixel scalar
  std::string text;
  FluxelNodeType nodeType;
};

// At opacity one the operation writes straight to the result. Between zero and one it writes to
// temp1, and LRP mixes that with the untouched input: opacity * temp1 + (1 - opacity) * var1. At
// zero nothing is emitted. The _SAT suffix sits on the last instruction, so the mix is clipped and
// not the operand going into it.
TEST(OperatorFrame, ClipAndOpacityForms) {
  const FormCase cases[] = {
      {"opacity one", false, 1.0f, 0, "ABS var2, var1; \n", 4},
      {"opacity one, clipped", true, 1.0f, 0, "ABS_SAT var2, var1; \n", 7},
      {"opacity between", false, 0.999f, 0, "ABS temp1, var1; \nLRP var2, 0.999000, temp1, var1; \n", 4},
      {"opacity between, clipped", true, 0.5f, 0, "ABS temp1, var1; \nLRP_SAT var2, 0.500000, temp1, var1; \n", 7},
      {"opacity zero", false, 0.0f, 0, "", 4},
      {"opacity driven by a constant", false, 1.0f, 1, "ABS temp1, var1; \nLRP var2, 0.250000, temp1, var1; \n", 4},
      {"opacity driven per pixel", false, 0.0f, 2, "ABS temp1, var1; \nLRP var3, var2.x, temp1, var1; \n", 4},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.label);
    OperatorTestGraph g;
    FluxelTestedOperatorNode* abs = g.add(FluxelOpNode_Abs::create("abs", nullptr));
    g.connect(g.colour(), abs, 0);
    // A constant driver is folded to the literal 0.250000 and takes no variable, so the result
    // stays var2. The per-pixel scalar takes var2 itself, which moves the result to var3.
    if (c.driver == 1) g.drive(g.constant(0.25f), abs, 1);
    if (c.driver == 2) g.drive(g.scalar(), abs, 1);
    g.setBool(abs, 0, c.clip);
    // A driver wins over this stored value. The two driven rows store 1.0 and 0.0, which alone
    // would give the direct form and the empty text, yet both expect the LRP form.
    g.setFloat(abs, 1, c.opacity);
    EXPECT_EQ(g.text(abs), c.text);
    EXPECT_EQ(abs->nodeType(), c.nodeType);
    EXPECT_EQ(abs->isNoOp(), c.text.empty());
  }
}

// With no instruction emitted, nodes downstream must read the input's own variable, as no result
// variable is ever written.
TEST(OperatorFrame, ZeroOpacityPassesTheInputVariableThrough) {
  OperatorTestGraph g;
  FluxelNode* abs = g.add(FluxelOpNode_Abs::create("abs", nullptr));
  g.connect(g.colour(), abs, 0);
  g.setFloat(abs, 1, 0.0f);
  EXPECT_EQ(g.variable(abs), "var1");
}

TEST(OperatorFrame, TypeFollowsTheInput) {
  OperatorTestGraph g;
  FluxelNode* abs = g.add(FluxelOpNode_Abs::create("abs", nullptr));
  TestNode* scalar = g.scalar();
  g.connect(scalar, abs, 0);
  // Only asks that the type is no longer colour, without fixing which type replaces it.
  EXPECT_NE(abs->typeOfOutputAtIndex(0), kFluxelPortDataType_Color);
  EXPECT_NE(abs->typeOfInputAtIndex(0), kFluxelPortDataType_Color);
  abs->disconnectInputAtIndex(0);
  // The input was disconnected on the node itself, so the tree is told by hand before the types
  // are read again.
  g.tree->connectionsWereModified();
  EXPECT_EQ(abs->typeOfOutputAtIndex(0), kFluxelPortDataType_Color);
  EXPECT_EQ(abs->typeOfInputAtIndex(0), kFluxelPortDataType_Color);
}

// ----- folding

TEST(OperatorFrame, FoldingMixesByOpacityAndClipsInSinglePrecision) {
  // The operation comes first, then the mix, then the clip. For x = -0.5 at opacity 0.5 the
  // absolute value is 0.5, and 0.5 * 0.5 + 0.5 * -0.5 gives 0. For x = -1.7 at opacity 1 with
  // clipping, 1.7 is cut to 1.
  struct Case {
    float x, opacity;
    bool clip;
    const char* literal;
  };
  const Case cases[] = {
      {-0.5f, 1.0f, false, "0.500000"}, {-0.5f, 0.5f, false, "0.000000"}, {-1.7f, 1.0f, true, "1.000000"},
      {-0.2f, 0.0f, true, "0.000000"},  {-0.4f, 0.5f, true, "0.000000"},  {-0.6f, 1.0f, true, "0.600000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.literal);
    OperatorTestGraph g;
    FluxelNode* abs = g.add(FluxelOpNode_Abs::create("abs", nullptr));
    g.connect(g.constant(c.x), abs, 0);
    // Opacity arrives from a constant node, so this also covers folding through a driven
    // parameter, not just through the input.
    g.drive(g.constant(c.opacity), abs, 1);
    g.setBool(abs, 0, c.clip);
    // The checks below hold only for a node whose value is known in advance, so the row ends here
    // otherwise.
    ASSERT_TRUE(abs->outputsFloat());
    // A folded node emits nothing; its output name is the literal itself.
    EXPECT_EQ(g.text(abs), "");
    if (c.opacity != 0.0f) { EXPECT_EQ(g.variable(abs), c.literal); }  // at zero the input passes through
    // At opacity zero the value is still clipped, so -0.2 reads as 0. The comparison is on six
    // printed decimals, and %f prints a negative zero with its sign, so a zero result has to be
    // positive.
    EXPECT_EQ(foundation::format("%f", double(abs->floatValue())), c.literal);
  }
}

// Infinities become the largest finite float of the same sign and NaN becomes 0, since printing
// them with %f would put words such as "inf" or "nan" into the program text instead of a number.
TEST(OperatorFrame, ClipToUnitAndFiniteStandIns) {
  EXPECT_EQ(FluxelOperatorNode::clipToUnit(1.7), 1.0f);
  EXPECT_EQ(FluxelOperatorNode::clipToUnit(-0.2), 0.0f);
  // 0.3 has no exact binary form, so this one allows for float rounding where the limits 0 and 1
  // are compared exactly.
  EXPECT_FLOAT_EQ(FluxelOperatorNode::clipToUnit(0.3), 0.3f);
  EXPECT_EQ(FluxelOperatorNode::finiteForProgram(INFINITY), double(FLT_MAX));
  EXPECT_EQ(FluxelOperatorNode::finiteForProgram(-INFINITY), -double(FLT_MAX));
  EXPECT_EQ(FluxelOperatorNode::finiteForProgram(NAN), 0.0);
}

// ----- decoding

struct UpgradeCase {
  const char* className;
  size_t keep;  // parameters a document of the older version carried
  const char* upgraded;
};

// The upgrade goes by class and exact parameter count, and appends the single parameter that the
// older form lacked. Divide with 2 becomes 3, while Average with 1 is left alone because its older
// form had 2. The switch gets its new parameter under a lower-case name, which the later renaming
// step corrects.
TEST(OperatorFrame, UpgradesDocumentsByParameterCount) {
  CascorRegisterNodeClasses();
  const UpgradeCase cases[] = {
      {"FluxelOpNode_Abs", 1, "Clip to 0-1, Effect opacity"},
      {"FluxelOpNode_Add", 1, "Clip to 0-1, Effect opacity"},
      {"FluxelOpNode_Invert", 1, "Clip to 0-1, Effect opacity"},
      {"FluxelOpNode_Max", 1, "Clip to 0-1, Effect opacity"},
      {"FluxelOpNode_Average", 2, "Clip to 0-1, Bias, Effect opacity"},
      {"FluxelOpNode_Clip", 2, "Clip below, Clip above, Effect opacity"},
      {"FluxelOpNode_Divide", 2, "Clip to 0-1, Divide by, Effect opacity"},
      {"FluxelOpNode_Log", 2, "Clip to 0-1, Base, Effect opacity"},
      {"FluxelConvNode_Switch", 1, "Use second input, per-pixel select mode"},
      // No upgrade for other counts or other classes.
      {"FluxelOpNode_Abs", 0, ""},
      {"FluxelOpNode_Average", 1, "Clip to 0-1"},
      {"FluxelOpNode_Multiply", 0, ""},
  };
  for (const UpgradeCase& c : cases) {
    SCOPED_TRACE(std::string(c.className) + " " + std::to_string(c.keep));
    Ref<FluxelNode> node = FluxelNodeRegistry::nodeClassWithClassName(c.className)->makeNode("n", nullptr);
    auto list = node->parameters();
    // Cutting the tail off a complete list stands for an older document. A row's keep must not
    // exceed the class's own count, because a larger size would append default-made entries.
    list.resize(c.keep);
    node->setParameters(list);
    // makeNode hands back a plain FluxelNode, and the upgrade is called through the operator base
    // class.
    auto* op = dynamic_cast<FluxelOperatorNode*>(node.get());
    ASSERT_NE(op, nullptr);
    op->upgradeParametersAfterDecoding();
    EXPECT_EQ(params(*node), c.upgraded);
    // True only for rows where a parameter was appended: Absolute Value goes from 1 to 2, while
    // Average kept at 1 stays at 1. The new parameter has to belong to the node it was added to.
    if (c.keep + 1 == node->parameters().size()) { EXPECT_EQ(node->parameters().back()->owner(), node.get()); }
  }
}

TEST(OperatorFrame, UpgradedOpacityRendersAsBefore) {
  OperatorTestGraph g;
  FluxelOpNode_Abs* abs = g.add(FluxelOpNode_Abs::create("abs", nullptr));
  g.connect(g.colour(), abs, 0);
  // Leaves just the clip flag, as in a document written without opacity.
  abs->setParameters({abs->parameters()[0]});
  EXPECT_EQ(g.text(abs), "ABS var2, var1; \n");  // a missing opacity reads 1
  abs->upgradeParametersAfterDecoding();
  // The appended value has to equal the default used for a missing opacity. Any other value would
  // switch the text to the LRP form, or to nothing at zero, and so change how an old document
  // renders.
  EXPECT_EQ(abs->parameters()[1]->floatValue(), 1.0f);
  EXPECT_EQ(g.text(abs), "ABS var2, var1; \n");
}

TEST(OperatorFrame, SwitchUpgradeIsRenamedFromTheClassNames) {
  auto node = FluxelConvNode_Switch::create("s", nullptr);
  node->setParameters({node->parameters()[0]});
  node->upgradeParametersAfterDecoding();
  ASSERT_EQ(node->parameters().size(), 2u);
  // Four entries, numbered 0 to 3 when the mode is set by index. The first is selected, so an
  // upgraded switch starts in mode 0.
  EXPECT_EQ(node->parameters()[1]->items().size(), 4u);
  EXPECT_EQ(node->parameters()[1]->indexOfSelectedItem(), 0);
  // Succeeds because the upgrade has brought the list to two parameters, the same number as the
  // class's names.
  EXPECT_TRUE(FluxelOperatorNode::renameParametersFromClassNames(*node));
  EXPECT_EQ(node->parameters()[1]->name(), "Per-pixel select mode");
}

// Renaming is all or nothing. With 2 parameters against 3 names, even the positions that exist on
// both sides keep their names.
TEST(OperatorFrame, RenamingWithAMismatchedCountLogsAndKeepsNames) {
  auto node = FluxelOpNode_Divide::create("div", nullptr);
  // A name that differs from the class's list, so that a rename would show.
  node->parameters()[1]->setName("old name");
  node->setParameters({node->parameters()[0], node->parameters()[1]});
  // Has to exist before the call whose message it is meant to catch.
  foundation::LogCapture log;
  EXPECT_FALSE(FluxelOperatorNode::renameParametersFromClassNames(*node));
  EXPECT_TRUE(log.contains(
      "Cascor unarchive: param count mismatch during rename on load ('div', has 2 params, names count 3)"));
  EXPECT_EQ(node->parameters()[1]->name(), "old name");
  // Appending opacity brings the count to 3, and the same rename call that was refused above now
  // goes through. Loading code therefore needs the upgrade before the rename.
  node->upgradeParametersAfterDecoding();
  EXPECT_TRUE(FluxelOperatorNode::renameParametersFromClassNames(*node));
  EXPECT_EQ(node->parameters()[1]->name(), "Divide by");
}

// Runs every class in the table with an empty parameter list, so node code that reads a parameter
// by index must cope with its absence. Only the lack of an exception is checked here, not the
// resulting values.
TEST(OperatorFrame, NodesReadMissingParametersAsTheirDefaults) {
  CascorRegisterNodeClasses();
  for (const ClassRow& row : kClasses) {
    SCOPED_TRACE(row.className);
    OperatorTestGraph g;
    Ref<FluxelNode> node = FluxelNodeRegistry::nodeClassWithClassName(row.className)->makeNode("n", g.tree.get());
    g.add(node);
    node->setParameters({});
    // Connects each input, since a node without one may return early and never get as far as
    // reading its parameters.
    for (int i = 0; i < node->inputCount(); ++i) g.connect(g.colour(), node.get(), i);
    // Covers three separate paths that may read parameters: the program text, the output variable
    // name and the folded value.
    EXPECT_NO_THROW({
      g.text(node.get());
      g.variable(node.get());
      (void)node->floatValue();
    });
  }
}

}  // namespace
