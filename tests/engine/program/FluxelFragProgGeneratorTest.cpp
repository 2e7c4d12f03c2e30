/*
 * Checks the program text generated from node trees, and that generating leaves the tree as it
 * was. Most tests build a tree, feed its root, ask for the text and compare it whole or in part;
 * many then check revision, connections, dialect or activity marks. The helper nodes count their
 * hook calls, which shows how often the generator visits a node and how often it takes its text.
 * Further tests call the tree's naming operations for temporaries, sliders, pickers and texture
 * coordinates directly or from inside a generation. The last one makes a node fail halfway and
 * checks that everything is undone.
 */
#include <gtest/gtest.h>

#include "ProgramScenarios.h"
#include "engine/FluxelFragProgGenerator.h"
#include "engine/FluxelTextureSourceNode.h"
#include "engine/FluxelTree.h"
#include "platform/foundation/AssertionFailure.h"
#include "platform/foundation/Log.h"

#include <thread>

using namespace progtest;

namespace {

// Relies on the image source being the first node of a tree made by FluxelTree::create().
FluxelNode* defaultSource(FluxelTree& tree) { return tree.allNodes()[0].get(); }

// The dialect is set for this one generation and put back to 0, so a test can call this repeatedly
// without one call affecting the next.
std::string generate(FluxelTree& tree, FluxelProgramDialect dialect) {
  tree.setOutputDialect(dialect);
  std::string text = tree.arbFragProgRepresentation();
  tree.setOutputDialect(0);
  return text;
}

class GoldenProgram : public ::testing::TestWithParam<Scenario> {};

}  // namespace

TEST_P(GoldenProgram, IsExactAndTheSameOnEveryRun) {
  auto tree = FluxelTree::create();
  GetParam().build(*tree, defaultSource(*tree));
  // Read after the tree is built, so a later difference could come only from generating or from
  // switching the dialect, and neither may count as an edit.
  const uint64_t revision = tree->revisionID();
  EXPECT_EQ(generate(*tree, GetParam().dialect), GetParam().expected);
  // The second run must match the first. Variable counters or node marks left over from the first
  // would change the names or drop a node's text.
  EXPECT_EQ(generate(*tree, GetParam().dialect), GetParam().expected);
  EXPECT_EQ(tree->revisionID(), revision);
  EXPECT_FALSE(tree->isProgramBeingCreated());
  for (auto& node : tree->allNodes()) EXPECT_FALSE(node->isActiveInCurrentFragProg());
}

INSTANTIATE_TEST_SUITE_P(Trees, GoldenProgram, ::testing::ValuesIn(goldenScenarios()),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs the trees whose whole program is one constant grey.
class GreyProgram : public ::testing::TestWithParam<GreyCase> {};

TEST_P(GreyProgram, IsWrittenWithTheDialectsOutputRegister) {
  // The script dialect still expects result.color, since this function returns ARB text even for
  // it. The Direct3D dialect writes to oC0.
  const std::pair<FluxelProgramDialect, const char*> dialects[] = {
      {0, "result.color"}, {kFluxelProgramDialect_ECMAScript, "result.color"}, {kFluxelProgramDialect_D3D_ps_2_0, "oC0"}};
  for (auto [dialect, reg] : dialects) {
    // A new tree is built for each dialect, so nothing from the previous round can affect the
    // text.
    auto tree = FluxelTree::create();
    GetParam().build(*tree, defaultSource(*tree));
    EXPECT_EQ(generate(*tree, dialect),
              std::string("!!ARBfp1.0 \nMOV ") + reg + ", {0.5, 0.5, 0.5, 1.0}; \nEND")
        << "dialect " << dialect;
  }
}

INSTANTIATE_TEST_SUITE_P(Trees, GreyProgram, ::testing::ValuesIn(greyCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FragProgGenerator, UnconnectedRootGivesNothingAndCallsNoHook) {
  auto tree = FluxelTree::create();
  auto* op = mul(*tree, defaultSource(*tree));
  // The operator stays in the tree and connected to the source, but nothing leads from the root to
  // it any more. The zero counters show that nodes are reached from the root and not from the
  // list.
  tree->disconnectInputAtIndex(0);
  EXPECT_EQ(tree->arbFragProgRepresentation(), "");
  EXPECT_EQ(op->begins, 0);
  EXPECT_EQ(op->texts, 0);
}

TEST(FragProgGenerator, EachNodesTextStandsOnce) {
  auto tree = FluxelTree::create();
  auto* sum = add(*tree, OpNode::make(2, "ADD {0}, {1}, {2}; \n"));
  auto* shared = mul(*tree, defaultSource(*tree));
  link(shared, sum, 0);
  link(shared, sum, 1);
  feedRoot(*tree, sum);
  const std::string text = tree->arbFragProgRepresentation();
  // Both inputs of the sum lead to the same node. Its begin hook runs once per path, so twice, but
  // its text is taken once and the variable reused.
  EXPECT_EQ(shared->texts, 1);
  EXPECT_EQ(shared->begins, 2);  // reached along both paths
  // The shared node may compute in place in its source's image, but its two
  // consumers must not overwrite its result: the sum gets a variable of its own.
  EXPECT_NE(text.find("MUL image1, image1, 0.500000; \nADD var1, image1, image1; \n"), std::string::npos) << text;
}

TEST(FragProgGenerator, LiveOutputStandsInForTheRootAndIsUndone) {
  auto tree = FluxelTree::create();
  FluxelNode* source = defaultSource(*tree);
  auto* first = mul(*tree, source);
  // The first operator adds where the last one multiplies, so the text shows which of the two was
  // written.
  first->templ = "ADD {0}, {1}, {2}; \n";
  auto* last = mul(*tree, first);
  feedRoot(*tree, last);
  tree->setLiveOutput(first->outputs()[0].get());
  // Taken after the live output is set, because the comparison is about generating and not about
  // that setting.
  const uint64_t revision = tree->revisionID();
  const size_t consumers = first->outputs()[0]->connectedInputs().size();

  // The program stops at the live output: the ADD is there, but the MUL of the last operator is
  // not.
  EXPECT_EQ(tree->arbFragProgRepresentation(),
            kHead + "TEMP image1;\n" + kTex1 + "ADD image1, image1, 0.500000; \nMOV result.color, image1; \nEND");
  // Root input and consumer count are compared with their earlier state, so a temporary connection
  // to the live output must not remain.
  EXPECT_EQ(tree->rootInput()->connectedOutput(), last->outputs()[0].get());
  EXPECT_EQ(first->outputs()[0]->connectedInputs().size(), consumers);
  EXPECT_EQ(tree->revisionID(), revision);

  tree->disconnectInputAtIndex(0);
  // A live output is enough to get a program even when the root has no connection, and the root
  // must be unconnected again afterwards.
  EXPECT_NE(tree->arbFragProgRepresentation(), "");
  EXPECT_FALSE(tree->rootInput()->isConnected());
}

TEST(FragProgGenerator, CommentLineCarriesNoOutsideText) {
  auto tree = FluxelTree::create();
  // Both names hold line breaks followed by program text. Copied into a comment line, the part
  // after the break would stand as a line of its own and be read as program.
  tree->setName("evil\nMOV result.color, 1;");
  auto* op = mul(*tree, defaultSource(*tree));
  op->setName("END\n!!ARBfp1.0");
  feedRoot(*tree, op);
  const std::string text = tree->arbFragProgRepresentation();
  EXPECT_EQ(text.find("evil"), std::string::npos);
  EXPECT_EQ(text.find("END\n!!"), std::string::npos);
  // The 11 is the length of the header line: ten characters and its line break.
  EXPECT_EQ(text.substr(0, 11 + std::string(FluxelFragProgGenerator::kCommentLine).size()),
            std::string("!!ARBfp1.0\n") + FluxelFragProgGenerator::kCommentLine);
}

TEST(FragProgGenerator, NamingOperationsAnswerNoneOutsideAGeneration) {
  auto tree = FluxelTree::create();
  foundation::LogCapture log;
  // No generation is running, so there is no pool of names to draw from: the calls return nothing
  // or an empty text, and the log says so.
  EXPECT_FALSE(tree->getTempFragProgVariable());
  EXPECT_FALSE(tree->generateFragProgVariableForOutput(tree->allNodes()[0]->outputs()[0].get()));
  EXPECT_EQ(tree->createFragProgVariableInitString(), "");
  EXPECT_TRUE(log.contains("called outside of fragprog creation call"));
}

namespace {

// An operator whose text first runs `ask`, to call the tree's naming
// operations from inside a generation as node texts do.
class AskingNode : public OpNode {
 public:
  explicit AskingNode(FluxelNodeInit init) : OpNode(std::move(init)) {}
  static Ref<AskingNode> make() {
    auto n = makeWithDesignatedInit<AskingNode>("asking", kFluxelNodeType_Operator,
                                                {foundation::make<FluxelInput>(kFluxelPortDataType_Color, "input")},
                                                {foundation::make<FluxelOutput>(kFluxelPortDataType_Color, "result")});
    n->appendParameter(FluxelParameter::makeFloat("Amount", n.get(), 0, 1, 0.5, false));
    n->templ = "MOV {0}, {1}; \n";
    return n;
  }
  // The callback runs while the generation is under way and before this node's own text is made.
  // Without a callback the node behaves like a plain OpNode.
  std::optional<std::string> createFragProgString() override {
    if (ask) ask();
    return OpNode::createFragProgString();
  }
  std::function<void()> ask;
};

}  // namespace

TEST(FragProgGenerator, TemporaryPoolAndColourVectorsWithinOneGeneration) {
  auto tree = FluxelTree::create();
  auto* vector = add(*tree, ColorVectorNode::make({1, 0, 0, 1}));
  auto* asking = add(*tree, AskingNode::make());
  // The chain is vector, multiplication, asking node. Sources are written first, so when the
  // callback runs, the colour vector and the multiplication's variable already exist.
  link(mul(*tree, vector), asking);
  feedRoot(*tree, asking);
  FluxelOutput* out = vector->outputs()[0].get();
  std::vector<std::string> seen;
  // The callback captures locals by reference, so the generation has to run while they are still
  // in scope.
  asking->ask = [&] {
    FluxelTree& t = *asking->owner();
    seen.push_back(t.getTempFragProgVariable().value_or("?"));
    seen.push_back(t.getTempFragProgVariable().value_or("?"));
    // Unlike the two calls before it, this one must not reuse temp1, so the pool grows to temp2.
    seen.push_back(t.getFreshTempFragProgVariable().value_or("?"));
    // Asks for a different colour, (0, 1, 0, 1), for an output that already has a vector.
    seen.push_back(t.getFragProgVectorForOutputRedGreenBlueAlpha(out, 0, 1, 0, 1).value_or("?"));
    seen.push_back(t.createFragProgVariableInitString());
  };
  tree->arbFragProgRepresentation();
  // Stops before the entries are indexed. If the callback had not run, or had run twice, the count
  // would differ.
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0], "temp1");
  EXPECT_EQ(seen[1], "temp1");  // the pool hands out the same one again
  EXPECT_EQ(seen[2], "temp2");
  EXPECT_EQ(seen[3], "fcolor1");  // the vector made for the output first stays
  // The declarations reflect the state at the moment of asking. fcolor1 still holds the first
  // colour, var1 belongs to the multiplication, and both temporaries are listed although temp1 was
  // handed out twice.
  EXPECT_EQ(seen[4],
            "PARAM imageInfo=program.local[0];\nPARAM fcolor1={1.000000, 0.000000, 0.000000, 1.000000};\n"
            "TEMP var1;\nTEMP temp1, temp2;\n");
}

TEST(FragProgGenerator, HostValueOperandsFollowTheActiveSlots) {
  auto tree = FluxelTree::create(false);
  for (int slot : {2, 5, 7}) tree->activateSlider(slot);
  // Active sliders are packed in slot order, so 2, 5 and 7 become x, y and z of slide1. An
  // inactive slot takes the nearest active one below it, as 3 does with 2 and 8 with 7. Slot 1 has
  // none below, and 0, 9 and -1 are outside the eight, so they read as "0.0".
  const std::pair<int, const char*> sliders[] = {{0, "0.0"},      {1, "0.0"},      {2, "slide1.x"},
                                                 {3, "slide1.x"}, {5, "slide1.y"}, {7, "slide1.z"},
                                                 {8, "slide1.z"}, {9, "0.0"},      {-1, "0.0"}};
  for (auto [slot, name] : sliders) EXPECT_EQ(tree->fragProgNameForSlider(slot), name) << slot;
  for (int slot : {1, 3, 4}) tree->activateSlider(slot);
  // With 1, 2, 3, 4, 5 and 7 active, slot 5 is the fifth and slot 7 the sixth. Four fit into a
  // vector, so they move on to x and y of slide2.
  EXPECT_EQ(tree->fragProgNameForSlider(5), "slide2.x");
  EXPECT_EQ(tree->fragProgNameForSlider(7), "slide2.y");

  tree->activateColorPicker(2);
  tree->activateColorPicker(4);
  // A picker fills a whole vector, so the second active one, slot 4, is pick2. Inactive slot 3
  // falls back to pick1 in the way the sliders do.
  const std::pair<int, const char*> pickers[] = {
      {1, "{0, 0, 0, 0}"}, {2, "pick1"}, {3, "pick1"}, {4, "pick2"}, {5, "{0, 0, 0, 0}"}, {0, "{0, 0, 0, 0}"}};
  for (auto [slot, name] : pickers) EXPECT_EQ(tree->fragProgNameForColorPicker(slot), name) << slot;

  tree->setOutputDialect(kFluxelProgramDialect_Closure);
  // The closure form names the slot itself, without any packing.
  EXPECT_EQ(tree->fragProgNameForSlider(3), "s3");
  EXPECT_EQ(tree->fragProgNameForColorPicker(2), "v2");
  tree->setOutputDialect(0);
}

TEST(FragProgGenerator, TextureCoordinateOperandsOfTheDialects) {
  auto tree = FluxelTree::create(false);
  const std::tuple<FluxelProgramDialect, const char*, const char*> cases[] = {
      {0, "fragment.texcoord[7]", "fragment.texcoord[0]"},
      {kFluxelProgramDialect_Closure, "fragment.texcoord[7]", "fragment.texcoord[0]"},
      {kFluxelProgramDialect_ECMAScript, "fragment.texcoord[7]", "fragment.texcoord[0]"},
      {kFluxelProgramDialect_D3D_ps_2_a, "fragment.texcoord[0]", "fragment.texcoord[7]"}};
  // The Direct3D dialect swaps the two sets: 0 is normalized and 7 holds pixels, the reverse of
  // the other three.
  for (auto [dialect, normalized, pixel] : cases) {
    tree->setOutputDialect(dialect);
    EXPECT_EQ(tree->getNormalizedTexCoordsVariable(), normalized);
    EXPECT_EQ(tree->getPixelTexCoordsVariable(), pixel);
  }
  tree->setOutputDialect(0);
}

TEST(TextureSourceNode, TextSamplesItsUnitAndEachImageIsDeclaredOnce) {
  auto tree = FluxelTree::create();
  auto* third = add(*tree, FluxelTextureSourceNode::createWithTextureUnit("", 4));
  // A second node on the same unit as the one before. Both must share image4, which is declared
  // and sampled as one variable.
  auto* again = add(*tree, FluxelTextureSourceNode::createWithTextureUnit("", 4));
  auto* sum = add(*tree, OpNode::make(3, "ADD {0}, {1}, {2}; \nADD {0}, {0}, {3}; \n"));
  link(defaultSource(*tree), sum, 0);
  link(third, sum, 1);
  link(again, sum, 2);
  feedRoot(*tree, sum);
  EXPECT_EQ(third->name(), "Image 3");
  const std::string text = tree->arbFragProgRepresentation();
  // Units count from 1 in the tree and from 0 in the text, so unit 4 becomes texcoord[3] and
  // texture[3].
  EXPECT_NE(text.find("TEX image4, fragment.texcoord[3], texture[3], RECT;\n"), std::string::npos);
  EXPECT_NE(text.find("TEMP image1, image4;\n"), std::string::npos) << text;
  // image1 has one reader, which may overwrite it; image4 has two.
  EXPECT_NE(text.find("ADD image1, image1, image4; \nADD image1, image1, image4; \n"), std::string::npos) << text;
  EXPECT_TRUE(tree->isTexUnitInUse(4));
  EXPECT_FALSE(tree->isTexUnitInUse(2));
}

TEST(FragProgGenerator, AFailingNodeLeavesTheTreeAsItWas) {
  auto tree = FluxelTree::create();
  FluxelNode* source = defaultSource(*tree);
  // Never added, so without owner; its scalar input rules out computing in place.
  auto stray = OpNode::make(1, OpNode::kMul, kFluxelPortDataType_Color, kFluxelPortDataType_Scalar);
  link(source, stray.get());
  auto* last = mul(*tree, stray.get());
  feedRoot(*tree, last);
  // With a live output set and the root unconnected, the generator has to connect the root for the
  // time of the run, which gives it something to undo when the node throws.
  tree->setLiveOutput(last->outputs()[0].get());
  tree->disconnectInputAtIndex(0);
  tree->setOutputDialect(kFluxelProgramDialect_Closure);
  EXPECT_THROW(tree->fpClosureRepresentation(), foundation::AssertionFailure);
  // After the failure the dialect is 0, not the closure dialect set before the call.
  EXPECT_EQ(tree->outputDialect(), 0u);
  EXPECT_FALSE(tree->isProgramBeingCreated());
  EXPECT_FALSE(tree->rootInput()->isConnected());
  EXPECT_FALSE(last->isActiveInCurrentFragProg());
  // The lock is tried from another thread, because a thread that still held it could not learn
  // that from its own attempt. The unlock has to happen on the thread that took it.
  std::thread other([&] { EXPECT_TRUE(tree->encodingLock().try_lock()); tree->encodingLock().unlock(); });
  other.join();
  // The tree does not own this node, so its links to the tree's nodes are cut by hand before it
  // goes away.
  stray->disconnectAll();
}
