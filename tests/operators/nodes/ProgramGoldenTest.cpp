// Whole programs through the tree's generator: operator nodes in place, a
// folded chain, a whole-branch Switch and a Color node's constant vector.
#include <gtest/gtest.h>

#include "nodes/operators/FluxelConvNode_Color.h"
#include "nodes/operators/FluxelConvNode_Float.h"
#include "nodes/operators/FluxelConvNode_Switch.h"
#include "nodes/operators/FluxelOpNode_Abs.h"
#include "nodes/operators/FluxelOpNode_Add.h"
#include "nodes/operators/FluxelOpNode_Multiply.h"

namespace {

using foundation::Ref;

// Builds a tree around its default source, links operator nodes onto it and compares the whole ARB
// program, character for character. Each block starts a new Golden, so names such as image1 and
// fcolor1 begin afresh. link() does not tell the tree that anything changed; program() does so
// after wiring the root to the tree's own input, so link everything before calling it.
struct Golden {
  Ref<FluxelTree> tree = FluxelTree::create(true);  // with the default source "Input"
  FluxelNode* input() const { return tree->rootInput()->connectedNode(); }
  template <class T>
  T* add(Ref<T> node) {
    tree->addNode(node.get());
    return node.get();
  }
  void link(FluxelNode* from, FluxelNode* to, int input) { to->connectInputAtIndexToNodeOutputIndex(input, from, 0); }
  std::string program(FluxelNode* root) {
    tree->connectInputAtIndexToNodeOutputIndex(0, root, 0);
    tree->connectionsWereModified();
    return tree->arbFragProgRepresentation();
  }
};

TEST(OperatorPrograms, Golden) {
  {
    SCOPED_TRACE("clipped Abs computes in the source's variable");
    Golden g;
    FluxelNode* source = g.input();
    FluxelNode* abs = g.add(FluxelOpNode_Abs::create("abs", nullptr));
    g.link(source, abs, 0);
    abs->parameters()[0]->setBoolValue(true);
    abs->valueChangedForParameter(abs->parameters()[0].get());
    // Abs is the source's sole consumer, so ABS_SAT reads and writes image1 and no second TEMP is
    // declared. The clip flag shows up just as the _SAT suffix.
    EXPECT_EQ(g.program(abs),
              "!!ARBfp1.0\n# Cascor effect program\nPARAM imageInfo=program.local[0];\n"
              "TEMP image1;\nTEX image1, fragment.texcoord[0], texture[0], RECT;\nABS_SAT image1, image1; \n"
              "MOV result.color, image1; \nEND");
  }
  {
    SCOPED_TRACE("folded Add feeding a Multiply");
    Golden g;
    FluxelNode* source = g.input();
    FluxelNode* a = g.add(FluxelConvNode_Float::create("a", nullptr));
    FluxelNode* b = g.add(FluxelConvNode_Float::create("b", nullptr));
    // 0.25 and 0.5 have exact binary forms, so their sum prints as 0.750000 without rounding
    // noise. The sum becomes a literal in the MUL, leaving no ADD and no variable for it.
    a->parameters()[0]->setFloatValue(0.25f);
    b->parameters()[0]->setFloatValue(0.5f);
    FluxelNode* add = g.add(FluxelOpNode_Add::create("add", nullptr));
    g.link(a, add, 0);
    g.link(b, add, 1);
    FluxelNode* mul = g.add(FluxelOpNode_Multiply::create("mul", nullptr));
    g.link(source, mul, 0);
    g.link(add, mul, 1);
    EXPECT_EQ(g.program(mul),
              "!!ARBfp1.0\n# Cascor effect program\nPARAM imageInfo=program.local[0];\n"
              "TEMP image1;\nTEX image1, fragment.texcoord[0], texture[0], RECT;\nMUL image1, image1, 0.750000;\n"
              "MOV result.color, image1; \nEND");
  }
  {
    SCOPED_TRACE("whole-branch Switch and a Color node");
    Golden g;
    FluxelNode* source = g.input();
    auto* color = g.add(FluxelConvNode_Color::create("c", nullptr));
    color->setRedGreenBlueAlpha(1, 0.5f, 0, 1);
    FluxelNode* abs = g.add(FluxelOpNode_Abs::create("abs", nullptr));
    g.link(source, abs, 0);
    FluxelNode* sw = g.add(FluxelConvNode_Switch::create("sw", nullptr));
    g.link(abs, sw, 0);
    g.link(color, sw, 1);
    // True selects input 1, the colour. The branch on input 0 is then dropped whole: the expected
    // text has neither the TEX nor the ABS, although image1 is still declared.
    sw->parameters()[0]->setBoolValue(true);
    EXPECT_EQ(g.program(sw),
              "!!ARBfp1.0\n# Cascor effect program\nPARAM imageInfo=program.local[0];\n"
              "PARAM fcolor1={1.000000, 0.500000, 0.000000, 1.000000};\nTEMP image1;\nMOV result.color, fcolor1; \nEND");
  }
}

}  // namespace
