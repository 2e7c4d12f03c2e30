/*
 * Checks what a tree gives in its output dialects, and what it answers about closures, passes and
 * texture units. Each test builds a small tree from the ProgramScenarios.h helpers, changes its
 * connections or settings, and compares the returned text or flag. The chosen dialect is state of
 * the tree, so a test that sets it by hand puts it back to 0 before asking for another form. The
 * closure text is also run on the CPU, so there the numbers are checked and not just the spelling.
 */
#include <gtest/gtest.h>

#include "ProgramScenarios.h"
#include "engine/ECMAScriptTranslator.h"
#include "engine/FluxelTree.h"
#include "platform/kiron/KRFPClosure.h"
#include "platform/kiron/KRMapDictionary.h"
#include "platform/kiron/KRPool.h"

using namespace progtest;

namespace {

// Relies on a new tree already holding its source as node 0. The pointer is borrowed, so the tree
// must stay alive while it is used.
FluxelNode* defaultSource(FluxelTree& tree) { return tree.allNodes()[0].get(); }

// Slider 3 times 0.5, or none when `withSlider` is NO (the literal 0.25).
Ref<FluxelTree> constantTree(bool withSlider) {
  auto tree = FluxelTree::create();
  if (!withSlider) {
    // The literal takes the default source's place at the root, so the program reads no texture
    // and can run without an image.
    feedRoot(*tree, add(*tree, ConstNode::make(0.25f)));
    return tree;
  }
  // The factor 0.5 is the node's own Amount parameter; only the slider is linked from outside.
  auto* op = add(*tree, OpNode::make(1, OpNode::kMul, kFluxelPortDataType_Scalar, kFluxelPortDataType_Scalar));
  link(slider(*tree, 3), op);
  feedRoot(*tree, op);
  return tree;
}

// Parses the closure text, runs it with one host value and returns the colour. A text that does
// not parse is reported and gives all zeros, so the caller's comparisons still run.
KRRGBA evaluateClosure(const std::string& text, double slider3) {
  KRFPClosureRef closure = KRFPClosureCreateWithString(text.c_str(), text.size());
  EXPECT_NE(closure, nullptr) << text;
  KRRGBA rgba{};
  if (!closure) return rgba;
  KRFPClosureContextRef ctx = KRFPClosureContextCreate();
  // Closure text names a slider by its slot (s3), so this number must match the slot used in
  // constantTree.
  KRFPClosureContextSetSlider(ctx, 3, slider3);
  EXPECT_TRUE(KRFPClosureExecuteWithContext(closure, &rgba, ctx, 0));
  KRFPClosureContextDestroy(ctx);
  KRFPClosureDestroy(closure);
  return rgba;
}

}  // namespace

TEST(ProgramDialects, EachDialectOperationSetsTheDialectBackToZero) {
  auto tree = FluxelTree::create();
  feedRoot(*tree, mul(*tree, defaultSource(*tree)));
  // Taken as the reference before the loop; the same call after it shows that no dialect request
  // altered the default text.
  const std::string arb = tree->arbFragProgRepresentation();
  // One tree serves all values, so a dialect left set by one call would show in the next. 7 and
  // 2000 are expected to answer like 1024, with ps_2_0.
  const FluxelProgramDialect dialects[] = {0, 1, 256, 1024, 1025, 1026, 7, 2000};
  for (FluxelProgramDialect d : dialects) {
    auto text = tree->stringRepresentationInDialect(d);
    EXPECT_EQ(tree->outputDialect(), 0u) << d;
    ASSERT_TRUE(text) << d;
    if (d == 0) {
      EXPECT_EQ(*text, arb);
    } else if (d == 1) {
      EXPECT_EQ(*text, tree->fpClosureRepresentation());
    } else if (d == 256) {
      EXPECT_EQ(*text, *tree->ecmaScriptRepresentation());
    } else {
      const char* cls = d == 1026 ? "ps_3_0" : d == 1025 ? "ps_2_a" : "ps_2_0";
      // A backward search from position 0 can match only at the start, so 0 means the text begins
      // with the class name.
      EXPECT_EQ(text->rfind(cls, 0), 0u) << *text;
    }
    EXPECT_FALSE(tree->binaryRepresentationInDialect(d));
  }
  EXPECT_EQ(tree->arbFragProgRepresentation(), arb);
}

TEST(ProgramDialects, ClosureFormEvaluatesOnTheCPU) {
  auto literal = constantTree(false);
  EXPECT_TRUE(literal->canBeRepresentedAsClosure());
  KRRGBA c = evaluateClosure(literal->fpClosureRepresentation(), 0);
  EXPECT_FLOAT_EQ(float(c.r), 0.25f);
  EXPECT_FLOAT_EQ(float(c.a), 0.25f);

  auto hosted = constantTree(true);
  EXPECT_TRUE(hosted->canBeRepresentedAsClosure());
  // 0.8 * 0.5 = 0.4. Green is enough to check, as the closing MOV spreads the scalar over all
  // channels.
  c = evaluateClosure(hosted->fpClosureRepresentation(), 0.8);
  EXPECT_FLOAT_EQ(float(c.g), 0.4f);
}

TEST(ProgramDialects, ECMAScriptIsTheTranslatedProgram) {
  auto tree = constantTree(true);
  // The program text depends on the dialect, so it must be set before the text is made for the two
  // translations to agree.
  tree->setOutputDialect(kFluxelProgramDialect_ECMAScript);
  const std::string program = tree->arbFragProgRepresentation();
  tree->setOutputDialect(0);
  auto script = tree->ecmaScriptRepresentation();
  ASSERT_TRUE(script);
  EXPECT_EQ(*script, ConvertARBFragmentProgramIntermediateToECMAScript(program));
  // A numeric operand keeps the blank behind its comma.
  EXPECT_NE(script->find("var1r = slide1r *  0.500000;\n"), std::string::npos) << *script;
  EXPECT_EQ(script->find("Cascor"), std::string::npos);  // the comment line is dropped

  tree->disconnectInputAtIndex(0);
  EXPECT_FALSE(tree->ecmaScriptRepresentation());
}

TEST(ProgramDialects, Direct3DAssemblyWithRegisterMap) {
  auto tree = FluxelTree::create();
  auto* op = mul(*tree, defaultSource(*tree));
  // Driving Amount with slider 1 makes the program read slide1 beside the image.
  op->connectParameterAtIndexToNodeOutputIndex(0, slider(*tree, 1), 0);
  feedRoot(*tree, op);
  slider(*tree, 2, true);  // an active picker gets its register
  // Opened before the map is requested and released after its last read; nothing here releases the
  // map by itself.
  KRPoolRef pool = KRPoolCreateForThread();
  KRMapRef map = nullptr;
  auto text = tree->d3dPixelShaderAssemblyRepresentation("ps_3_0", &map);
  EXPECT_EQ(tree->outputDialect(), 0u);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->rfind("ps_3_0\n", 0), 0u) << *text;
  ASSERT_NE(map, nullptr);
  const foundation::Dictionary* registers = kiron::mapDictionary(map);
  ASSERT_NE(registers, nullptr);
  EXPECT_TRUE(registers->find("imageInfo"));
  EXPECT_TRUE(registers->find("slide1"));
  // The picker in slot 2 appears as pick1: pickers are numbered among themselves, not by slot.
  EXPECT_TRUE(registers->find("pick1"));
  KRPoolRelease(pool);

  tree->disconnectInputAtIndex(0);
  // A non-null start value proves that the failing call itself writes null; with null here the
  // check below would pass even if nothing was written.
  map = reinterpret_cast<KRMapRef>(1);
  EXPECT_FALSE(tree->d3dPixelShaderAssemblyRepresentation("ps_2_0", &map));
  EXPECT_EQ(map, nullptr);
}

TEST(ProgramDialects, RenderingTests) {
  auto tree = FluxelTree::create();
  FluxelNode* source = defaultSource(*tree);
  auto* coords = add(*tree, TexCoordNode::make());
  auto* buffered = add(*tree, BufferedNode::make());
  // The buffered node has an input but feeds nothing yet, so it is in the tree and out of the
  // root's reach.
  link(source, buffered);
  auto* op = mul(*tree, coords);
  feedRoot(*tree, op);

  EXPECT_FALSE(tree->needsBufferedRendering());
  EXPECT_TRUE(tree->containsBufferedRenderingNodes());  // connected or not
  EXPECT_FALSE(tree->canBeRepresentedAsClosure());      // reads texture coordinates
  EXPECT_FALSE(FluxelTree::branchCanBeRepresentedAsClosure(op->inputs()[0].get()));
  EXPECT_TRUE(FluxelTree::branchCanBeRepresentedAsClosure(op->parameters()[0]->input()));

  // The live output stands in for the root when testing for passes.
  tree->setLiveOutput(buffered->outputs()[0].get());
  EXPECT_TRUE(tree->needsBufferedRendering());
  tree->setLiveOutput(nullptr);

  // Now the chain is source, buffered, coords, op, root, and a pass is needed without a live
  // output.
  link(buffered, coords);
  EXPECT_TRUE(tree->needsBufferedRendering());
  buffered->setBypassed(true);
  EXPECT_FALSE(tree->needsBufferedRendering());

  // The coordinate node stays in the tree, but with the root cut off it no longer rules out the
  // closure form.
  tree->disconnectInputAtIndex(0);
  EXPECT_FALSE(tree->needsBufferedRendering());
  EXPECT_TRUE(tree->canBeRepresentedAsClosure());
  EXPECT_TRUE(FluxelTree::branchCanBeRepresentedAsClosure(nullptr));
}

TEST(ProgramDialects, TexUnitInUseAsksEveryNode) {
  auto tree = FluxelTree::create();
  // The default source accounts for unit 1, this node for unit 3.
  add(*tree, FluxelTextureSourceNode::createWithTextureUnit("", 3));  // not connected
  const std::pair<uint32_t, bool> cases[] = {{0, false}, {1, true}, {2, false}, {3, true}, {16, false}};
  for (auto [unit, used] : cases) EXPECT_EQ(tree->isTexUnitInUse(unit), used) << unit;
}
