// The value nodes: names, constant vectors and literals, host-value slot
// binding of Slider and Color Picker, and the Number node's driven state.
#include <gtest/gtest.h>

#include <limits>

#include "nodes/operators/FluxelConvNode_Color.h"
#include "nodes/operators/FluxelConvNode_ColorPicker.h"
#include "nodes/operators/FluxelConvNode_Float.h"
#include "nodes/operators/FluxelConvNode_FloatSlider.h"
#include "nodes/operators/FluxelOpNode_Add.h"
#include "platform/foundation/Log.h"
#include "tests/operators/nodes/OperatorTestGraph.h"

namespace {

// Exercises the nodes that supply values, first through their static naming functions and then
// inside an OperatorTestGraph, where program text and operands can be read. State is changed step
// by step on the same node, so later expectations depend on earlier ones. Each text() or
// variable() call runs a fresh generation, which restarts the var and fcolor numbering, while slot
// counts live in the tree and carry over between calls.
TEST(ColorNode, NamesAfterItsValues) {
  struct Case {
    float r, g, b, a;
    const char* name;
  };
  // Alpha is named only when it is not 1, as the 0.5 in the second case shows. 0.125 is an exact
  // tie at two decimals and is expected as 0.12, not 0.13.
  const Case cases[] = {{1, 0.25f, 0, 1, "1, 0.25, 0"}, {1, 0.5f, 0, 0.5f, "1, 0.5, 0, 0.5"}, {-1, 2, 0.125f, 1, "-1, 2, 0.12"}};
  for (const Case& c : cases) EXPECT_EQ(FluxelConvNode_Color::nameForValues(c.r, c.g, c.b, c.a), c.name);
  OperatorTestGraph g;
  FluxelConvNode_Color* color = g.add(FluxelConvNode_Color::create("Color", nullptr));
  // Parameter 1 is green. The other parts of the name show that a new node starts with red and
  // blue at 0 and alpha at 1, since alpha is left out.
  g.setFloat(color, 1, 0.25f);
  EXPECT_EQ(color->name(), "0, 0.25, 0");
}

TEST(ColorNode, ConstantVectorOrFourMoves) {
  OperatorTestGraph g;
  FluxelConvNode_Color* color = g.add(FluxelConvNode_Color::create("Color", nullptr));
  color->setRedGreenBlueAlpha(1, 0.5f, 0, 1);
  EXPECT_FALSE(color->generatesFragProgInstructions());
  // An empty string means success without instructions, unlike nullopt. Creating the text still
  // registers the vector, and g.gen outlives the generation, so the next line can inspect it.
  EXPECT_EQ(g.text(color), "");
  EXPECT_EQ(g.gen.vectorValues, std::vector<std::string>{"{1.000000, 0.500000, 0.000000, 1.000000}"});
  EXPECT_EQ(g.variable(color), "fcolor1");
  // A constant vector cannot hold a per-pixel alpha, so the node switches to one MOV per channel.
  // The scalar source is named first and takes var1, which leaves var2 for the colour.
  g.drive(g.scalar(), color, FluxelConvNode_Color::kAlpha);
  EXPECT_TRUE(color->generatesFragProgInstructions());
  EXPECT_EQ(g.text(color), "MOV var2.r, 1.000000;\nMOV var2.g, 0.500000;\nMOV var2.b, 0.000000;\nMOV var2.a, var1.x;\n");
}

TEST(ColorNode, BodyAndLabelColours) {
  auto color = FluxelConvNode_Color::create("Color", nullptr);
  color->setRedGreenBlueAlpha(0.2f, 0.4f, 0.6f, 1);
  auto body = color->unselectedNodeColor();
  ASSERT_TRUE(body);
  EXPECT_FALSE(body->checkerboard);
  EXPECT_FLOAT_EQ(float(body->colour.g), 0.4f);
  // The weights are 0.3, 0.6 and 0.1, so this colour sums to 0.36.
  EXPECT_TRUE(color->useWhiteLabelTextWhenSelected(false));  // 0.06 + 0.24 + 0.06 < 0.6
  color->setRedGreenBlueAlpha(1, 1, 1, 0.5f);
  body = color->selectedNodeColor();
  ASSERT_TRUE(body && body->checkerboard);
  EXPECT_FLOAT_EQ(float(body->colour1.r), 0.75f);
  EXPECT_FLOAT_EQ(float(body->colour2.r), 0.8f);
  // 1600 bytes at four per pixel make 400 pixels, or 20 by 20. Pixel 10 of the first row is thus
  // where the second 10-pixel square begins.
  ASSERT_EQ(body->patternImage.size(), 1600u);
  // The casts truncate: 0.8 becomes 204 and 0.75 becomes 191 (from 191.25). Rounding differently
  // in the node could break the match.
  EXPECT_EQ(body->patternImage[0], uint8_t(0.8f * 255.0f));      // top left: colour 2
  EXPECT_EQ(body->patternImage[10 * 4], uint8_t(0.75f * 255.0f)); // top right: colour 1
  EXPECT_EQ(body->patternImage[3], 255);
  EXPECT_FALSE(color->useWhiteLabelTextWhenSelected(true));
}

TEST(NumberNode, LiteralNamesAndDrivenState) {
  // Whole values get a single decimal, others six.
  EXPECT_EQ(FluxelConvNode_Float::nameForValue(3.0f), "3.0");
  EXPECT_EQ(FluxelConvNode_Float::nameForValue(0.5f), "0.500000");
  // Whole values beyond the integers and infinities are named without overflow.
  EXPECT_EQ(FluxelConvNode_Float::nameForValue(-2147483648.0f), "-2147483648.0");
  // 1e10 does not fit a 32-bit int but is exact as a float, so its digits show no rounding.
  EXPECT_EQ(FluxelConvNode_Float::nameForValue(1e10f), "10000000000.0");
  EXPECT_EQ(FluxelConvNode_Float::nameForValue(std::numeric_limits<float>::infinity()), "inf");
  OperatorTestGraph g;
  FluxelConvNode_Float* number = g.add(FluxelConvNode_Float::create("Number", nullptr));
  g.setFloat(number, 0, 0.5f);
  EXPECT_EQ(number->name(), "0.500000");
  FluxelNode* add = g.add(FluxelOpNode_Add::create("add", nullptr));
  g.connect(number, add, 0);
  g.connect(g.colour(), add, 1);
  // The number has no variable of its own: its literal stands directly in the ADD. The colour also
  // feeds the sink, so the result goes to var2 rather than back into var1.
  EXPECT_EQ(g.text(add), "ADD var2, 0.500000, var1;\n");
  TestNode* driver = g.scalar();
  // Connected directly instead of through drive(), so the tree has not been notified yet. The
  // three checks that follow must hold from the connection alone.
  number->connectParameterAtIndexToNodeOutputIndex(0, driver, 0);
  EXPECT_EQ(number->nodeType(), kFluxelNodeType_Operator);
  EXPECT_TRUE(number->isBypassed());
  EXPECT_TRUE(number->isNoOp());
  g.tree->connectionsWereModified();
  EXPECT_FALSE(number->isBypassedInProgramCreation());
  // The colour was made before the driver, so the driver is var2; ".x" marks it as scalar.
  EXPECT_EQ(g.variable(number), "var2.x");  // the upstream variable
  number->disconnectParameterAtIndex(0);
  EXPECT_EQ(number->nodeType(), kFluxelNodeType_ConstantNumber);
  EXPECT_FALSE(number->isBypassed());
  EXPECT_TRUE(number->outputsFloat());
}

// Slider and Color Picker share their slot binding; the table runs both.
struct HostValueCase {
  const char* label;
  // Returns the base type so that one table can hold both node classes.
  std::function<foundation::Ref<FluxelNode>(FluxelTree*)> make;
  std::function<bool(FluxelTree&, int)> isActive;
  std::string on3, off;
  std::string operand;  // of slot 2 when it is the only active one
};

TEST(HostValueNodes, NumberingNamingAndSlotCounts) {
  const HostValueCase cases[] = {
      {"slider", [](FluxelTree* t) -> foundation::Ref<FluxelNode> { return FluxelConvNode_FloatSlider::create("x", t); },
       [](FluxelTree& t, int n) { return t.sliderIsActive(n); }, "Slider 3", "Slider (off)", "slide1.x"},
      {"picker", [](FluxelTree* t) -> foundation::Ref<FluxelNode> { return FluxelConvNode_ColorPicker::create("x", t); },
       [](FluxelTree& t, int n) { return t.colorPickerIsActive(n); }, "Color Picker 3", "Color Picker (off)",
       "pick1"},
  };
  for (const HostValueCase& c : cases) {
    SCOPED_TRACE(c.label);
    OperatorTestGraph g;
    FluxelTree& tree = *g.tree;
    foundation::Ref<FluxelNode> first = c.make(&tree);
    // Cutting the five characters of "(off)" leaves "Slider " or "Color Picker ", to which the
    // first free number, 1, is added.
    EXPECT_EQ(first->name(), c.off.substr(0, c.off.size() - 5) + "1");
    // The popup item is the slot number itself; item 0 stands for "not connected".
    EXPECT_EQ(first->parameters()[0]->indexOfSelectedItem(), 1);
    EXPECT_FALSE(c.isActive(tree, 1));  // counted once it is in the tree or named
    g.add(first);
    EXPECT_TRUE(c.isActive(tree, 1));
    (void)g.variable(first.get());
    (void)g.variable(first.get());
    // Back to "not connected": the slot is free again (counted once only).
    g.setPopup(first.get(), 0, 0);
    EXPECT_EQ(first->name(), c.off);
    EXPECT_TRUE(first->isNoOp());
    EXPECT_FALSE(c.isActive(tree, 1));
    g.setPopup(first.get(), 0, 2);
    EXPECT_TRUE(c.isActive(tree, 2));
    // The operand is numbered among the active slots, not by slot: slot 2 alone gives slide1 or
    // pick1.
    EXPECT_EQ(g.variable(first.get()), c.operand);
    g.setPopup(first.get(), 0, 3);
    EXPECT_EQ(first->name(), c.on3);
    // Moving from 2 to 3 must release the old slot as well as claim the new one.
    EXPECT_FALSE(c.isActive(tree, 2));
    EXPECT_TRUE(c.isActive(tree, 3));
    // Called outside generate(), so no generation context is set; the node must still answer with
    // empty text.
    EXPECT_EQ(first->createFragProgString(), "");
    // A copy takes the number and counts on its first generation.
    foundation::Ref<FluxelNode> copy = first->copy();
    EXPECT_EQ(copy->parameters()[0]->indexOfSelectedItem(), 3);
    // The copy also holds number 3 but is not in the tree and not yet counted, so deleting the
    // original frees the slot. Adding the copy claims it again.
    g.tree->deleteNode(first.get());
    EXPECT_FALSE(c.isActive(tree, 3));
    g.add(copy);
    EXPECT_TRUE(c.isActive(tree, 3));
  }
}

TEST(SliderNode, SetSliderIndexAndCopies) {
  OperatorTestGraph g;
  auto slider = FluxelConvNode_FloatSlider::create("x", g.tree.get());
  g.add(slider);
  {
    foundation::LogCapture log;
    // An index out of range is logged and ignored, so the slider keeps slot 1. Zero, tried next,
    // is valid and turns it off.
    slider->setSliderIndex(9);
    EXPECT_TRUE(log.contains("*** -[FluxelConvNode_FloatSlider setSliderIndex:]: out of bounds (<"));
  }
  EXPECT_EQ(slider->sliderIndex(), 1);
  slider->setSliderIndex(0);
  EXPECT_EQ(slider->name(), "Slider (off)");
  EXPECT_TRUE(slider->isNoOp());
  slider->setSliderIndex(5);
  EXPECT_EQ(slider->sliderIndex(), 5);
  EXPECT_FALSE(slider->outputsFloat());
  EXPECT_EQ(slider->floatValue(), 0.0f);
  slider->setOutputsFloat(true);
  slider->setSliderFloatValue(0.75f);
  auto copy = foundation::Ref<FluxelNode>(slider->copy());
  // copy() is handled as a base node here, so the cast is needed to reach the slider's own
  // accessors. The ASSERT stops the test before a null pointer is used.
  auto* s = dynamic_cast<FluxelConvNode_FloatSlider*>(copy.get());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->sliderIndex(), 5);
  EXPECT_TRUE(s->outputsFloat());
  EXPECT_EQ(s->floatValue(), 0.75f);
  EXPECT_TRUE(s->generatesFragProgInstructions());
}

}  // namespace
