// Plan shapes: which nodes land in which pass, shared passes, constant
// branches, the texture-unit limit and the instruction threshold.
#include <gtest/gtest.h>

#include "engine/FluxelArchiveClasses.h"
#include "engine/FluxelInstructionCounter.h"
#include "engine/FluxelMultipassSourceNode.h"
#include "engine/FluxelMultipassTree.h"
#include "engine/FluxelPassPlanner.h"
#include "engine/FluxelTextureSourceNode.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/Log.h"
#include "tests/engine/TestNodes.h"
#include "tests/engine/render/RenderTestNodes.h"

using foundation::Ref;
using rendertest::ConstColorNode;
using rendertest::PixelOpNode;
using rendertest::TestBufferedNode;

namespace {

// Relies on FluxelTree::create() putting an image input into the new tree as its first node. A
// tree made with create(false) starts without one, so this must not be called on it.
FluxelNode* defaultInput(FluxelTree* tree) { return tree->allNodes().front().get(); }

// A null result has two meanings, told apart by the error: 0 says the tree can be drawn as it is,
// another value says planning failed. The local error starts at -1, so a planner that returned
// without writing it would fail the tests that expect 0.
Ref<FluxelMultipassTree> plan(FluxelTree* tree, int32_t* error = nullptr, int32_t limit = 2000) {
  int32_t err = -1;
  Ref<FluxelMultipassTree> top = FluxelMultipassTree::multipassTreeFromTreeMaxFragProgInstructionsErrorPtr(tree, limit, &err);
  if (error) *error = err;
  return top;
}

FluxelMultipassTree* passOf(FluxelMultipassSourceNode* source) { return source ? source->representedTree() : nullptr; }

}  // namespace

// The 4 expected for the first program is made up of PARAM, TEMP, TEX and MOV, so uppercase
// declarations count like opcodes. In the fourth program the lowercase param and temp are left out
// and MAD alone remains.
TEST(InstructionCount, CountsOpcodesAsTheLimitExpects) {
  struct Case {
    const char* program;
    int32_t count;
  } cases[] = {
      {"!!ARBfp1.0\n# c\nPARAM imageInfo=program.local[0];\nTEMP image1;\n"
       "TEX image1, fragment.texcoord[0], texture[0], RECT;\nMOV result.color, image1; \nEND",
       4},
      {"", 0},
      {"MOV a, b;", 1},  // shorter than the head: nothing skipped
      {"!!ARBfp1.0\nparam x = {1,1,1,1};\ntemp t;\nMAD t, t, t, t;\nEND", 1},
      {"!!ARBfp1.0\nMOV;\n  ;END", 0},  // statements without an operand count nothing
  };
  for (const Case& c : cases)
    EXPECT_EQ(FluxelInstructionCounter::countInstructionsInProgram(c.program), c.count) << c.program;
}

TEST(PassPlanning, TreeWithoutBufferedNodesWithinTheLimitGetsNoPlan) {
  Ref<FluxelTree> tree = FluxelTree::create();
  // One multiplication is far below the default limit of 2000 and nothing here needs a buffer, so
  // there is no reason to split. The null plan must come with error 0, not with the -1 set here.
  auto scale = PixelOpNode::make("MUL", 1, 0.5);
  link(defaultInput(tree.get()), scale.get());
  rendertest::finish(tree.get(), {scale.get()}, scale.get());
  int32_t error = -1;
  EXPECT_FALSE(plan(tree.get(), &error));
  EXPECT_EQ(error, 0);
}

TEST(PassPlanning, ThresholdIsTheInstructionCountOfTheWholeProgram) {
  // Input -> n multiplications: n + 4 instructions with the head, the sampling and the final move.
  for (int extra : {0, 1}) {
    Ref<FluxelTree> tree = FluxelTree::create();
    FluxelNode* last = defaultInput(tree.get());
    std::vector<Ref<PixelOpNode>> chain;
    // The fixed cost is measured on the untouched tree instead of being written in. With a base of
    // 4, the loop below adds 1996 multiplications for a count of exactly 2000, and 1997 for 2001.
    const int32_t base = FluxelInstructionCounter::countInstructionsInProgram(tree->arbFragProgRepresentation());
    for (int i = 0; i < 2000 - base + extra; ++i) {
      // The chain vector keeps a reference to the nodes, so the raw pointer in last stays valid
      // while the tree is being built.
      chain.push_back(PixelOpNode::make("MUL", 1, 1.0));
      tree->addNode(chain.back().get());
      link(last, chain.back().get());
      last = chain.back().get();
    }
    tree->connectInputAtIndexToNodeOutputIndex(0, last, 0);
    // Checks the setup itself: if a multiplication stopped costing exactly one instruction, the
    // threshold test below would mean nothing.
    ASSERT_EQ(FluxelInstructionCounter::countInstructionsInProgram(tree->arbFragProgRepresentation()), 2000 + extra);
    int32_t error = -1;
    Ref<FluxelMultipassTree> top = plan(tree.get(), &error);
    EXPECT_EQ(error, 0);
    // The limit is inclusive: a count of 2000 gets no plan, 2001 gets one.
    EXPECT_EQ(bool(top), extra == 1) << "count " << 2000 + extra;
    if (top) {
      EXPECT_TRUE(top->multipassSourceNodes().empty());
    }  // a pass over the limit is rendered unsplit
  }
}

TEST(PassPlanning, OneBufferedNodeSplitsAtItsSeam) {
  //  Input -> B* -> Scale -> root:  top [src(B)] -> Scale;  B's pass: Input -> B
  Ref<FluxelTree> tree = FluxelTree::create();
  auto buffered = TestBufferedNode::make("blur", 0.5);
  auto scale = PixelOpNode::make("MUL", 1, 2.0);
  link(defaultInput(tree.get()), buffered.get());
  link(buffered.get(), scale.get());
  rendertest::finish(tree.get(), {buffered.get(), scale.get()}, scale.get());

  int32_t error = -1;
  Ref<FluxelMultipassTree> top = plan(tree.get(), &error);
  EXPECT_EQ(error, 0);
  ASSERT_TRUE(top);
  EXPECT_EQ(top->rootNodeTag(), scale->tag());
  // The cut lies directly above the buffered node, so the final pass is an ordinary program that
  // reads the buffered result as a texture.
  EXPECT_FALSE(top->needsBufferedRendering());
  ASSERT_EQ(top->multipassSourceNodes().size(), 1u);
  FluxelMultipassSourceNode* source = top->multipassSourceNodes()[0];
  EXPECT_EQ(source->name(), "subtree source node");
  // Texture units count from 0 and images from 1, so the result on unit 0 is image 1 in the
  // generated program.
  EXPECT_EQ(source->currentTextureUnit(), 0);
  EXPECT_TRUE(top->imageIsActive(1));
  FluxelMultipassTree* bufferedPass = passOf(source);
  ASSERT_TRUE(bufferedPass);
  EXPECT_TRUE(bufferedPass->needsBufferedRendering());
  EXPECT_EQ(bufferedPass->rootNodeTag(), buffered->tag());
  // The buffered node's own input needs no further pass. The two casts below separate the cases: a
  // texture source that is not a multipass source is an image from the host, not the result of
  // another pass.
  FluxelNode* read = bufferedPass->rootNode()->inputs()[0]->connectedNode();
  ASSERT_TRUE(dynamic_cast<FluxelTextureSourceNode*>(read));  // the image is read directly
  EXPECT_FALSE(dynamic_cast<FluxelMultipassSourceNode*>(read));
  // The count stays 0 for a pass with a single consumer; a pass shared by two reports 2, as the
  // next test shows.
  EXPECT_EQ(bufferedPass->subtreeRefCount(), 0);
  ASSERT_TRUE(top->creationInfoDict());
  EXPECT_TRUE(top->creationInfoDict()->contains(FluxelMultipassTree_PlanningMapKey));

  // The text lists the program of the pass with the multipass source noted behind its TEX line, so
  // the reader can follow which pass fills which unit.
  const std::string text = top->indentedTextRepresentation();
  EXPECT_NE(text.find("TEX image1, fragment.texcoord[0], texture[0], RECT;  \n# texindex 0, multipass source: <FluxelMultipassTree: "),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("--- multipass ---\n"), std::string::npos);
  EXPECT_NE(text.find("--- end of pass ---\n"), std::string::npos);
  EXPECT_NE(top->description().find(", root 'MUL' #"), std::string::npos) << top->description();
  // The source tree is as it was.
  EXPECT_EQ(tree->rootInput()->connectedNode(), scale.get());
  // The image input, the buffered node and the scale: planning works on nodes of its own and must
  // leave no pass-result node behind in the tree it was given.
  EXPECT_EQ(tree->allNodes().size(), 3u);
}

TEST(PassPlanning, ConsumersOfOutputZeroShareOnePassOthersGetTheirOwn) {
  //  Input -> X -> B1* -> Add -> root
  //           X -> B2* ---^
  for (int readOutput : {0, 1}) {
    // The last argument of make gives X two outputs, and the last argument of link picks which one
    // is read. Both buffered nodes read the same output in a given round, so the output index
    // alone decides whether the pass is shared.
    Ref<FluxelTree> tree = FluxelTree::create();
    auto x = PixelOpNode::make("MUL", 1, 0.5, 2);
    auto b1 = TestBufferedNode::make("b1");
    auto b2 = TestBufferedNode::make("b2");
    auto add = PixelOpNode::make("ADD", 2);
    link(defaultInput(tree.get()), x.get());
    link(x.get(), b1.get(), 0, readOutput);
    link(x.get(), b2.get(), 0, readOutput);
    link(b1.get(), add.get(), 0);
    link(b2.get(), add.get(), 1);
    rendertest::finish(tree.get(), {x.get(), b1.get(), b2.get(), add.get()}, add.get());

    Ref<FluxelMultipassTree> top = plan(tree.get());
    ASSERT_TRUE(top);
    ASSERT_EQ(top->multipassSourceNodes().size(), 2u);
    // The plan is followed down two levels: the final pass has one source for B1 and one for B2,
    // and each of their passes has one source that stands for X.
    FluxelMultipassTree* p1 = passOf(top->multipassSourceNodes()[0]);
    FluxelMultipassTree* p2 = passOf(top->multipassSourceNodes()[1]);
    ASSERT_EQ(p1->multipassSourceNodes().size(), 1u);
    ASSERT_EQ(p2->multipassSourceNodes().size(), 1u);
    FluxelMultipassTree* x1 = passOf(p1->multipassSourceNodes()[0]);
    FluxelMultipassTree* x2 = passOf(p2->multipassSourceNodes()[0]);
    if (readOutput == 0) {
      // Sharing shows as pointer equality: both sources represent the same tree object, and its
      // count gives the two consumers.
      EXPECT_EQ(x1, x2);
      EXPECT_EQ(x1->subtreeRefCount(), 2);
    } else {
      // Output 1 gives two separate trees for the same node X. Neither counts as shared, and the
      // tree records which output it has to deliver.
      EXPECT_NE(x1, x2);
      EXPECT_EQ(x1->subtreeRefCount(), 0);
      EXPECT_EQ(x1->representedOutputIndex(), 1);
    }
  }
}

TEST(PassPlanning, TwoOutputsOfOneNodeStayInOnePass) {
  //  Input -> B* -> S (two outputs) -> J(S.0, S.1) -> root: J and S in one pass
  Ref<FluxelTree> tree = FluxelTree::create();
  auto buffered = TestBufferedNode::make("b");
  auto split = PixelOpNode::make("MUL", 1, 1.0, 2);
  auto join = PixelOpNode::make("ADD", 2);
  link(defaultInput(tree.get()), buffered.get());
  link(buffered.get(), split.get());
  // The two links differ in both input and output index. Since they come from the same node, they
  // must not be taken for two branches that call for separate passes.
  link(split.get(), join.get(), 0, 0);
  link(split.get(), join.get(), 1, 1);
  rendertest::finish(tree.get(), {buffered.get(), split.get(), join.get()}, join.get());
  Ref<FluxelMultipassTree> top = plan(tree.get());
  ASSERT_TRUE(top);
  EXPECT_EQ(top->allNodes().size(), 3u);  // J, S and the pass-result node
  ASSERT_EQ(top->multipassSourceNodes().size(), 1u);
  EXPECT_EQ(passOf(top->multipassSourceNodes()[0])->rootNodeTag(), buffered->tag());
}

TEST(PassPlanning, ConstantBranchOnAParameterStaysInTheBufferedPass) {
  Ref<FluxelTree> tree = FluxelTree::create();
  auto buffered = TestBufferedNode::make("b");
  auto number = rendertest::NumberNode::make(0.25f);
  link(defaultInput(tree.get()), buffered.get());
  // The number drives a parameter, not an image input. That difference decides the plan: here the
  // driver is kept beside the buffered node, while a constant on an image input gets a pass of its
  // own, as in the next test.
  ASSERT_TRUE(buffered->connectParameterAtIndexToNodeOutputIndex(0, number.get(), 0));
  rendertest::finish(tree.get(), {buffered.get(), number.get()}, buffered.get());
  Ref<FluxelMultipassTree> top = plan(tree.get());
  ASSERT_TRUE(top);
  // The buffered node is the root, so the top pass itself is the buffered one and has no other
  // pass to read from.
  EXPECT_TRUE(top->needsBufferedRendering());
  EXPECT_TRUE(top->multipassSourceNodes().empty());
  FluxelNode* gainDriver = top->rootNode()->connectedNodeForParameterAtIndexOutputIndexPtr(0, nullptr);
  ASSERT_TRUE(gainDriver);
  EXPECT_TRUE(top->containsNode(gainDriver));
  // Reading the value through the parameter shows that the connection was carried over into the
  // pass, not just the node.
  EXPECT_FLOAT_EQ(top->rootNode()->parameters()[0]->floatValue(), 0.25f);
}

TEST(PassPlanning, ConstantBranchOnAPlainInputBecomesAClosurePass) {
  Ref<FluxelTree> tree = FluxelTree::create();
  auto colour = ConstColorNode::make({0.2, 0.4, 0.6, 1});
  auto buffered = TestBufferedNode::make("b");
  link(colour.get(), buffered.get());
  rendertest::finish(tree.get(), {colour.get(), buffered.get()}, buffered.get());
  Ref<FluxelMultipassTree> top = plan(tree.get());
  ASSERT_TRUE(top);
  ASSERT_EQ(top->multipassSourceNodes().size(), 1u);
  FluxelMultipassSourceNode* source = top->multipassSourceNodes()[0];
  // A pass without any image input has the same colour everywhere, so its result can be written
  // into the consumer's program as a constant instead of being sampled from a texture.
  EXPECT_TRUE(source->isClosure());
  EXPECT_TRUE(passOf(source)->canBeRepresentedAsClosure());

  // The colour set on the source node is the one that reaches the program text; it differs on
  // purpose from the 0.2, 0.4, 0.6 of the colour node. The constant's name carries the image
  // index, so the declaration and its use must both derive it from indexOfSourceImage().
  source->setRGBAValue({0.5, 0.25, 1, 1});
  EXPECT_EQ(*source->createFragProgString(),
            foundation::format("PARAM closure%i = { 0.500000, 0.250000, 1.000000, 1.000000 };\n",
                               int(source->indexOfSourceImage())));
  EXPECT_EQ(*source->fragProgVariableNameForOutputAtIndex(0),
            foundation::format("closure%i", int(source->indexOfSourceImage())));
}

TEST(PassPlanning, SevenImagesAndOnePassResultNeedTooManyUnits) {
  for (int images : {6, 7}) {
    Ref<FluxelTree> tree = FluxelTree::create(false);
    // One input per image and a last one for the buffered result.
    auto sum = PixelOpNode::make("ADD", images + 1);
    std::vector<Ref<FluxelNode>> keep;
    for (int i = 0; i < images; ++i) {
      // Image number i + 1 sits on unit i. Six images hold units 0 to 5 and leave unit 6 for the
      // pass result; seven hold 0 to 6, and the result would need an eighth unit, which the
      // planner refuses.
      keep.push_back(FluxelTextureSourceNode::createWithTextureUnit("img", i + 1));
      tree->addNode(keep.back().get());
      link(keep.back().get(), sum.get(), i);
    }
    auto source = FluxelTextureSourceNode::createWithTextureUnit("img", 1);
    auto buffered = TestBufferedNode::make("b");
    link(source.get(), buffered.get());
    link(buffered.get(), sum.get(), images);
    rendertest::finish(tree.get(), {source.get(), buffered.get(), sum.get()}, sum.get());
    int32_t error = -1;
    Ref<FluxelMultipassTree> top = plan(tree.get(), &error);
    if (images == 7) {
      EXPECT_FALSE(top);
      EXPECT_EQ(error, FluxelPassPlanner::kErrorTextureUnits);
    } else {
      ASSERT_TRUE(top);
      EXPECT_EQ(error, 0);
      EXPECT_EQ(top->multipassSourceNodes()[0]->currentTextureUnit(), 6);  // the lowest unit no image holds
    }
  }
}

TEST(PassPlanning, SplittingThatCannotHelpIsError1) {
  // With a limit of 999 or less passes are counted: a lone long program over
  // the limit cannot be split below its root.
  Ref<FluxelTree> tree = FluxelTree::create();
  auto buffered = TestBufferedNode::make("b");
  auto scale = PixelOpNode::make("MUL", 1, 1.0);
  link(defaultInput(tree.get()), buffered.get());
  link(buffered.get(), scale.get());
  rendertest::finish(tree.get(), {buffered.get(), scale.get()}, scale.get());
  foundation::LogCapture log;
  int32_t error = -1;
  // One multiplication already costs 1 + 4 = 5 by the arithmetic of the threshold test, so a limit
  // of 2 cannot be met by cutting further. The result must be an error and not a plan that exceeds
  // the limit.
  EXPECT_FALSE(plan(tree.get(), &error, 2));
  EXPECT_EQ(error, FluxelPassPlanner::kErrorInstructionLimit);
  EXPECT_TRUE(log.contains("  ** can't split subtree anymore"));
}

TEST(PassPlanning, JoiningKeepsProgramPassesTogetherUnderALowLimit) {
  //  Input -> B* -> A -> M(A, C) -> root, C <- Input: M has two computing
  //  inputs from different nodes, so A and C start as passes of their own
  //  and are joined back into M's pass.
  Ref<FluxelTree> tree = FluxelTree::create();
  auto buffered = TestBufferedNode::make("b");
  auto a = PixelOpNode::make("MUL", 1, 2.0);
  auto c = PixelOpNode::make("MUL", 1, 3.0);
  auto m = PixelOpNode::make("ADD", 2);
  link(defaultInput(tree.get()), buffered.get());
  link(buffered.get(), a.get());
  link(defaultInput(tree.get()), c.get());
  link(a.get(), m.get(), 0);
  link(c.get(), m.get(), 1);
  rendertest::finish(tree.get(), {buffered.get(), a.get(), c.get(), m.get()}, m.get());
  Ref<FluxelMultipassTree> top = plan(tree.get());
  ASSERT_TRUE(top);
  ASSERT_EQ(top->multipassSourceNodes().size(), 1u);  // only the buffered pass stays apart
  EXPECT_TRUE(passOf(top->multipassSourceNodes()[0])->needsBufferedRendering());
  // A count of 5 proves the join: had A or C stayed a pass of its own, it would be missing here
  // and a second pass result would stand in its place.
  EXPECT_EQ(top->allNodes().size(), 5u);  // M, A, C, the image and the pass result
}

TEST(MultipassSourceNode, UnitIsSourceIndexMinusOneAndCopiesKeepThePass) {
  Ref<FluxelMultipassTree> pass = FluxelMultipassTree::create();
  Ref<FluxelMultipassTree> represented = FluxelMultipassTree::create();
  auto source = FluxelMultipassSourceNode::create("subtree source node", pass.get(), represented.get());
  EXPECT_EQ(source->name(), "subtree source node");
  // The unit is stored as an image index one higher, so unit 3 has to come back as index 4 and
  // still read as unit 3.
  source->setMultipassTextureUnit(3);
  EXPECT_EQ(source->indexOfSourceImage(), 4);
  EXPECT_EQ(source->currentTextureUnit(), 3);
  source->setRGBAValue({0.5, 0.25, 0.125, 1});
  const KRRGBA back = source->rgbaValue();
  EXPECT_DOUBLE_EQ(back.g, 0.25);
  // A shallow copy points at the same represented tree and belongs to no tree yet, so it can be
  // added to another pass. The full copy below duplicates the represented tree as well; changing
  // that one leaves the original pass alone.
  Ref<FluxelMultipassSourceNode> shallow = source->shallowCopy();
  EXPECT_EQ(shallow->representedTree(), represented.get());
  EXPECT_EQ(shallow->currentTextureUnit(), 3);
  EXPECT_EQ(shallow->owner(), nullptr);
  auto deep = foundation::dynamicRefCast<FluxelMultipassSourceNode>(source->copy());
  ASSERT_TRUE(deep);
  EXPECT_NE(deep->representedTree(), represented.get());
  EXPECT_TRUE(deep->representedTree());
  EXPECT_EQ(deep->currentTextureUnit(), 3);
}

TEST(MultipassTree, EmptySourceNodeMakesTheWholeRepresentationEmpty) {
  Ref<FluxelMultipassTree> pass = FluxelMultipassTree::create();
  // The source node represents no tree at all. A text with a gap would be misleading, so one such
  // node empties the whole representation and the log says why.
  auto source = FluxelMultipassSourceNode::create("s", pass.get(), nullptr);
  pass->addNode(source.get());
  pass->connectInputAtIndexToNodeOutputIndex(0, source.get(), 0);
  foundation::LogCapture log;
  EXPECT_EQ(pass->indentedTextRepresentation(), "");
  EXPECT_TRUE(log.contains("*** empty tree in mpsrcnode ***"));
}

TEST(MultipassTree, ArchivesPassesWithTheirSourceNodesAndCreationInfo) {
  // The unarchiver has to find the tree and node classes again, including the two that exist just
  // for these tests, so they are registered before the round trip.
  FluxelArchiveClasses::registerOnce();
  FluxelMultipassTree::registerArchiveClasses();
  FluxelArchiveClasses::registerNodeClass(TestBufferedNode::classDescriptor());
  FluxelArchiveClasses::registerNodeClass(PixelOpNode::classDescriptor());
  Ref<FluxelTree> tree = FluxelTree::create();
  auto buffered = TestBufferedNode::make("blur", 0.5);
  auto scale = PixelOpNode::make("MUL", 1, 2.0);
  link(defaultInput(tree.get()), buffered.get());
  link(buffered.get(), scale.get());
  rendertest::finish(tree.get(), {buffered.get(), scale.get()}, scale.get());
  Ref<FluxelMultipassTree> top = plan(tree.get());
  ASSERT_TRUE(top);
  // The value 3 is chosen because the planner would not produce it for a pass with one consumer.
  // Finding it again through subtreeRefCount() proves that the count is read from the creation
  // info and that the archive carried it.
  passOf(top->multipassSourceNodes()[0])->setCreationInfoDict(foundation::Dictionary{{"subtreeRefCount", 3}});

  Ref<foundation::Error> error;
  std::optional<std::string> bytes =
      foundation::KeyedArchiver::archivedDataWithRootObject(foundation::Value(Ref<foundation::Object>(top.get())), &error);
  ASSERT_TRUE(bytes) << foundation::describe(error.get());
  std::optional<foundation::Value> back = foundation::KeyedUnarchiver::unarchiveObjectWithData(*bytes, &error);
  ASSERT_TRUE(back) << foundation::describe(error.get());
  auto* copy = back->asObject<FluxelMultipassTree>();
  ASSERT_TRUE(copy);
  ASSERT_EQ(copy->multipassSourceNodes().size(), 1u);
  FluxelMultipassSourceNode* source = copy->multipassSourceNodes()[0];
  EXPECT_EQ(source->currentTextureUnit(), 0);
  ASSERT_TRUE(source->representedTree());
  EXPECT_EQ(source->representedTree()->rootNodeTag(), buffered->tag());
  EXPECT_EQ(source->representedTree()->subtreeRefCount(), 3);
  // The planning map serves the running plan and is left out of the archive. A missing dictionary
  // is as good as one without the key.
  EXPECT_FALSE(copy->creationInfoDict() && copy->creationInfoDict()->contains(FluxelMultipassTree_PlanningMapKey));
}
