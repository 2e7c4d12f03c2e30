// Trees with their exact program texts, shared by the golden-text and the
// GPU compile tests.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ProgramTestNodes.h"
#include "engine/FluxelProgramDialect.h"
#include "engine/FluxelTextureSourceNode.h"
#include "tests/engine/TestNodes.h"

namespace progtest {

// Depends on the tree keeping a reference of its own: `node` is dropped on return, and the raw
// pointer handed back would dangle otherwise.
template <class N>
N* add(FluxelTree& tree, Ref<N> node) {
  tree.addNode(node.get());
  return node.get();
}

// Replaces whatever fed the root, in a new tree the default source. The tree is told of the change
// after the connection is made.
inline void feedRoot(FluxelTree& tree, FluxelNode* node) {
  tree.connectInputAtIndexToNodeOutputIndex(0, node, 0);
  tree.connectionsWereModified();
}

// Passing null leaves input 0 unconnected. Such a node gives no text, which some of the grey cases
// below are built on.
inline OpNode* mul(FluxelTree& tree, FluxelNode* from) {
  auto* op = add(tree, OpNode::make(1, OpNode::kMul));
  if (from) link(from, op);
  return op;
}

// The slot is activated when the node joins the tree, so even a slider linked to nothing takes a
// component or a register in the program.
inline SliderNode* slider(FluxelTree& tree, int32_t slot, bool picker = false) {
  return add(tree, SliderNode::make(slot, picker));
}

// One tree recipe and the exact text it must give. `build` gets a new tree and changes it in
// place; a recipe that does nothing tests the default tree.
struct Scenario {
  const char* name;
  // The tree starts with its default source node ("Input", image 1) on the root.
  std::function<void(FluxelTree&, FluxelNode* source)> build;
  // Applied to the tree after `build` has run; 0 stands for the plain ARB text.
  FluxelProgramDialect dialect;
  // Compared as exact text, so blanks count, such as the one that the node templates write between
  // a semicolon and the line end.
  std::string expected;
};

// Opens the ARB and the ECMAScript-bound texts. Direct3D text starts at the PARAM line and closure
// text has no comment or PARAM line, so those scenarios spell out their own start.
inline const std::string kHead = "!!ARBfp1.0\n# Cascor effect program\nPARAM imageInfo=program.local[0];\n";
inline const std::string kTex1 = "TEX image1, fragment.texcoord[0], texture[0], RECT;\n";
// Reads and writes image1: a product may overwrite its input's variable when nothing else still
// needs it.
inline const std::string kMulImage1 = "MUL image1, image1, 0.500000; \n";

inline std::vector<Scenario> goldenScenarios() {
  return {
      {"DefaultTree", [](FluxelTree&, FluxelNode*) {}, 0,
       kHead + "TEMP image1;\n" + kTex1 + "MOV result.color, image1; \nEND"},
      // "Not connected" reads no texture: the image is transparent black.
      {"SourceNotConnected",
       [](FluxelTree& t, FluxelNode*) { feedRoot(t, add(t, FluxelTextureSourceNode::createWithTextureUnit("", 0))); }, 0,
       kHead + "TEMP image0;\nMOV image0, {0.0, 0.0, 0.0, 0.0};\nMOV result.color, image0; \nEND"},
      {"InPlaceChain",
       [](FluxelTree& t, FluxelNode* s) { feedRoot(t, mul(t, mul(t, s))); }, 0,
       kHead + "TEMP image1;\n" + kTex1 + kMulImage1 + kMulImage1 + "MOV result.color, image1; \nEND"},
      {"TwoConsumersOfOneSource",
       [](FluxelTree& t, FluxelNode* s) {
         // Both products read image1, so neither may overwrite it, and they get var1 and var2. The
         // sum is the last reader of var1 and can write its result there.
         auto* sum = add(t, OpNode::make(2, "ADD {0}, {1}, {2}; \n"));
         link(mul(t, s), sum, 0);
         link(mul(t, s), sum, 1);
         feedRoot(t, sum);
       },
       0,
       kHead + "TEMP var1, var2;\nTEMP image1;\n" + kTex1 +
           "MUL var1, image1, 0.500000; \nMUL var2, image1, 0.500000; \nADD var1, var1, var2; \n"
           "MOV result.color, var1; \nEND"},
      {"ConsumerOutsideTheRootsReach",
       [](FluxelTree& t, FluxelNode* s) {
         // The second product does not lead to the root, so it writes no line and does not count
         // as a reader; the first may still work in place on image1.
         feedRoot(t, mul(t, s));
         mul(t, s);  // not connected downstream
       },
       0, kHead + "TEMP image1;\n" + kTex1 + kMulImage1 + "MOV result.color, image1; \nEND"},
      {"TwoSourcesReadingOneImage",
       [](FluxelTree& t, FluxelNode* s) {
         // Two nodes on unit 1 share the name image1: it is declared once, but each source writes
         // its own TEX line. The products go to var1 and var2, so the second fetch does not
         // destroy the first result.
         auto* other = add(t, FluxelTextureSourceNode::createWithTextureUnit("", 1));
         auto* sum = add(t, OpNode::make(2, "ADD {0}, {1}, {2}; \n"));
         link(mul(t, s), sum, 0);
         link(mul(t, other), sum, 1);
         feedRoot(t, sum);
       },
       0,
       kHead + "TEMP var1, var2;\nTEMP image1;\n" + kTex1 + "MUL var1, image1, 0.500000; \n" + kTex1 +
           "MUL var2, image1, 0.500000; \nADD var1, var1, var2; \nMOV result.color, var1; \nEND"},
      {"SliderAtRootHasNoAlphaLine", [](FluxelTree& t, FluxelNode*) { feedRoot(t, slider(t, 3)); }, 0,
       kHead + "PARAM slide1=program.local[1];\nMOV result.color, slide1.x; \nEND"},
      {"SlidersTwoFiveSevenPackIntoSlide1",
       [](FluxelTree& t, FluxelNode*) {
         // Active sliders fill the components in slot order without gaps: slots 2, 5 and 7 become
         // slide1.x, slide1.y and slide1.z, and the unused slots between them take no room.
         auto* mad = add(t, OpNode::make(3, "MAD {0}, {1}, {2}, {3}; \n", kFluxelPortDataType_Color,
                                         kFluxelPortDataType_Scalar));
         link(slider(t, 2), mad, 0);
         link(slider(t, 5), mad, 1);
         link(slider(t, 7), mad, 2);
         feedRoot(t, mad);
       },
       0,
       kHead + "PARAM slide1=program.local[1];\nTEMP var1;\nMAD var1, slide1.x, slide1.y, slide1.z; \n"
               "MOV result.color, var1; \nEND"},
      {"FifthSliderIsSlide2X",
       [](FluxelTree& t, FluxelNode*) {
         // Sliders 1 to 4 are linked to nothing, yet being in the tree they fill x, y, z and w of
         // slide1. Slider 5 therefore opens slide2 at its x.
         for (int slot = 1; slot <= 4; ++slot) slider(t, slot);
         feedRoot(t, slider(t, 5));
       },
       0,
       kHead + "PARAM slide1=program.local[1];\nPARAM slide2=program.local[2];\nMOV result.color, slide2.x; \nEND"},
      {"PickersFollowTheSliders",
       [](FluxelTree& t, FluxelNode*) {
         // The one slider takes local 1, so the pickers start at local 2. Slots 2 and 4 become
         // pick1 and pick2, and pick1 is declared although no line reads it.
         slider(t, 1);
         slider(t, 2, true);
         feedRoot(t, slider(t, 4, true));
       },
       0,
       kHead + "PARAM slide1=program.local[1];\nPARAM pick1=program.local[2];\nPARAM pick2=program.local[3];\n"
               "MOV result.color, pick2; \nEND"},
      {"DrivenParameterReadsTheDriver",
       [](FluxelTree& t, FluxelNode* s) {
         auto* op = mul(t, s);
         // The driver's operand slide1.x stands where the literal 0.500000 would be. The image
         // input is unaffected, so the result still goes to image1.
         op->connectParameterAtIndexToNodeOutputIndex(0, slider(t, 1), 0);
         feedRoot(t, op);
       },
       0,
       kHead + "PARAM slide1=program.local[1];\nTEMP image1;\n" + kTex1 +
           "MUL image1, image1, slide1.x; \nMOV result.color, image1; \nEND"},
      {"ChannelMaskForcesAlpha",
       [](FluxelTree& t, FluxelNode* s) {
         feedRoot(t, mul(t, s));
         // The mask becomes a swizzle: image1.g puts green into all four channels, alpha included.
         // The second MOV is needed to make alpha 1.0 again.
         t.setOutputChannelMask("g");
       },
       0,
       kHead + "TEMP image1;\n" + kTex1 + kMulImage1 + "MOV result.color, image1.g; \nMOV result.color.a, 1.0; \nEND"},
      {"ScalarResultIsOpaqueGrey",
       [](FluxelTree& t, FluxelNode*) {
         // A scalar result lives in var1.x alone. Moving it to the output would put the grey value
         // into alpha as well, hence the extra alpha line, which a slider fed straight to the root
         // does not get.
         auto* op = add(t, OpNode::make(1, OpNode::kMul, kFluxelPortDataType_Scalar, kFluxelPortDataType_Scalar));
         link(slider(t, 1), op);
         feedRoot(t, op);
       },
       0,
       kHead + "PARAM slide1=program.local[1];\nTEMP var1;\nMUL var1.x, slide1.x, 0.500000; \n"
               "MOV result.color, var1.x; \nMOV result.color.a, 1.0; \nEND"},
      {"LiteralAtRoot", [](FluxelTree& t, FluxelNode*) { feedRoot(t, add(t, ConstNode::make(0.25f))); }, 0,
       kHead + "MOV result.color, 0.250000; \nEND"},
      {"FoldedInputReadsAsLiteral",
       [](FluxelTree& t, FluxelNode*) { feedRoot(t, mul(t, add(t, ConstNode::make(0.25f)))); }, 0,
       kHead + "TEMP var1;\nMUL var1, 0.250000, 0.500000; \nMOV result.color, var1; \nEND"},
      {"PooledAndFreshTemporaries",
       [](FluxelTree& t, FluxelNode* s) {
         // The template's highest index must agree with `temporaries`: 1 fills {3} and 2 fills {4}
         // as well, while an index with no argument becomes an empty name. The pooled temp1 is
         // given to both nodes in turn; the fresh one must differ from it, so it is temp2.
         auto* first = mul(t, s);
         first->templ = "MUL {3}, {1}, {2}; \nADD {0}, {3}, {1}; \n";
         first->temporaries = 1;
         auto* second = mul(t, first);
         second->templ = "MUL {3}, {1}, {2}; \nMUL {4}, {3}, {1}; \nADD {0}, {4}, {3}; \n";
         second->temporaries = 2;
         feedRoot(t, second);
       },
       0,
       kHead + "TEMP temp1, temp2;\nTEMP image1;\n" + kTex1 +
           "MUL temp1, image1, 0.500000; \nADD image1, temp1, image1; \n"
           "MUL temp1, image1, 0.500000; \nMUL temp2, temp1, image1; \nADD image1, temp2, temp1; \n"
           "MOV result.color, image1; \nEND"},
      {"ConstantColorVector",
       [](FluxelTree& t, FluxelNode*) { feedRoot(t, mul(t, add(t, ColorVectorNode::make({0.25, 0.5, 0.75, 1})))); },
       0,
       kHead + "PARAM fcolor1={0.250000, 0.500000, 0.750000, 1.000000};\nTEMP var1;\n"
               "MUL var1, fcolor1, 0.500000; \nMOV result.color, var1; \nEND"},
      {"BypassedNodePassesInputZero",
       [](FluxelTree& t, FluxelNode* s) {
         // A bypassed node writes no line of its own, and its reader gets the variable of input 0.
         // So the output is image1, with no trace of the factor 0.500000.
         auto* op = mul(t, s);
         op->setBypassed(true);
         feedRoot(t, op);
       },
       0, kHead + "TEMP image1;\n" + kTex1 + "MOV result.color, image1; \nEND"},
      {"Direct3DLayout", [](FluxelTree&, FluxelNode*) {}, kFluxelProgramDialect_D3D_ps_2_0,
       "PARAM imageInfo=program.local[0];\nTEMP image1;\n" + kTex1 + "mov oC0, image1;\n"},
      {"Direct3DScalarResult",
       [](FluxelTree& t, FluxelNode*) {
         // The closing mov copies a whole register, so the scalar in var1.x is first spread over
         // rgb and alpha set to 1.0. The text reads slide1.x without a PARAM line for it, unlike
         // the ARB form.
         auto* op = add(t, OpNode::make(1, OpNode::kMul, kFluxelPortDataType_Scalar, kFluxelPortDataType_Scalar));
         link(slider(t, 1), op);
         feedRoot(t, op);
       },
       kFluxelProgramDialect_D3D_ps_3_0,
       "PARAM imageInfo=program.local[0];\nTEMP var1;\nMUL var1.x, slide1.x, 0.500000; \n"
       "MOV var1.rgb, var1.x;\nMOV var1.a, 1.0;\nmov oC0, var1;\n"},
      {"ECMAScriptDialectDeclaresNoImages", [](FluxelTree&, FluxelNode*) {}, kFluxelProgramDialect_ECMAScript,
       kHead + kTex1 + "MOV result.color, image1; \nEND"},
      {"ClosureOfAFoldedRoot", [](FluxelTree& t, FluxelNode*) { feedRoot(t, add(t, ConstNode::make(0.25f))); },
       kFluxelProgramDialect_Closure, "!!ARBfp1.0\n\nMOV r1, 0.250000;\nEND"},
      {"ClosureNamesHostValuesBySlot",
       [](FluxelTree& t, FluxelNode*) {
         // Slider 3 is s3 here, where ARB text would pack it into slide1.x. The last MOV spreads
         // r1.x over all four channels, and no line sets alpha to 1.0, so alpha equals the grey
         // value.
         auto* op = add(t, OpNode::make(1, OpNode::kMul, kFluxelPortDataType_Scalar, kFluxelPortDataType_Scalar));
         link(slider(t, 3), op);
         feedRoot(t, op);
       },
       kFluxelProgramDialect_Closure, "!!ARBfp1.0\nMUL r1.x, s3, 0.500000; \n\nMOV r1, r1.x;\nEND"},
      {"ClosureColorVectorIsALiteral",
       [](FluxelTree& t, FluxelNode*) { feedRoot(t, mul(t, add(t, ColorVectorNode::make({0.25, 0.5, 0.75, 1})))); },
       kFluxelProgramDialect_Closure,
       "!!ARBfp1.0\nMUL r1, {0.250000, 0.500000, 0.750000, 1.000000}, 0.500000; \n\nMOV r1, r1;\nEND"},
  };
}

// Trees whose program cannot be built: each gives the grey program.
struct GreyCase {
  // Names the case in failure traces; it is not part of a test name.
  const char* name;
  std::function<void(FluxelTree&, FluxelNode* source)> build;
};

// One node or operand without a value is enough to turn the whole program grey, wherever it sits
// on the way to the root. No text is listed, as the result is the same for each case.
inline std::vector<GreyCase> greyCases() {
  return {
      {"BypassedNodeWithoutInputs",
       [](FluxelTree& t, FluxelNode*) {
         // Bypassing hands on input 0, but a slider has no inputs, so the product is linked to a
         // node with nothing to pass.
         auto* s = slider(t, 1);
         s->setBypassed(true);
         feedRoot(t, mul(t, s));
       }},
      {"BypassedNodeWithUnconnectedInput",
       [](FluxelTree& t, FluxelNode*) {
         // Here input 0 exists but is unconnected, so the bypass leaves the root itself without a
         // value.
         auto* op = mul(t, nullptr);
         op->setBypassed(true);
         feedRoot(t, op);
       }},
      {"NodeThatCannotGiveText", [](FluxelTree& t, FluxelNode*) { feedRoot(t, mul(t, nullptr)); }},
      {"PassThroughOfNothingFeedingANode",
       [](FluxelTree& t, FluxelNode*) { feedRoot(t, mul(t, add(t, PassNode::make()))); }},
      {"UnconnectedPassThroughAtRoot", [](FluxelTree& t, FluxelNode*) { feedRoot(t, add(t, PassNode::make())); }},
      {"PassThroughOfNothingDrivingAParameter",
       [](FluxelTree& t, FluxelNode* s) {
         // The image input is sound; only the parameter's driver has nothing to give. A failing
         // parameter counts as much as a failing input.
         auto* op = mul(t, s);
         op->connectParameterAtIndexToNodeOutputIndex(0, add(t, PassNode::make()), 0);
         feedRoot(t, op);
       }},
  };
}

}  // namespace progtest
