// The suites called directly: the host's copy of a plug-in's error record,
// name texts, and the input slots of the render suite.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/FluxelKRImplBufNode.h"
#include "engine/FluxelKRInitContext.h"
#include "engine/FluxelKRRenderPluginContext.h"

using foundation::Ref;

namespace {

// Gives a test a fresh operator node, so what one test declares on it cannot show up in the counts
// another test checks.
Ref<FluxelKRImplBufNode> makeNode() {
  return FluxelKRImplBufNode::makeWithDesignatedInit<FluxelKRImplBufNode>("impl", kFluxelNodeType_Operator);
}

}  // namespace

TEST(PluginSuitesTest, SetErrorKeepsACopySoThePluginMayFreeItsOwnRecord) {
  auto node = makeNode();
  FluxelKRRenderPluginContext context(node.get());
  // The suite is a table of function pointers, so its own context has to be handed back as the
  // first argument of a call.
  KRFilterRenderSuite* suite = context.renderSuite();
  KRError mine{};
  KRErrorSet(&mine, 11, "here", "first");
  suite->setError(suite->context, &mine);
  KRErrorClear(&mine);  // the plug-in frees its own record; the host's copy is unharmed
  EXPECT_STREQ(context.error().description, "first");
  // The cleared record is filled a second time. Code, description and location are all checked
  // afterwards, because a second report must replace the whole of the first and not just its code.
  KRErrorSet(&mine, 13, "there", "third");
  suite->setError(suite->context, &mine);
  KRErrorClear(&mine);
  EXPECT_EQ(context.error().code, 13);
  ASSERT_TRUE(context.error().description);
  EXPECT_STREQ(context.error().description, "third");
  EXPECT_STREQ(context.error().location, "there");
  suite->setError(suite->context, nullptr);  // clears
  EXPECT_EQ(context.error().code, 0);
}

TEST(PluginSuitesTest, NamesAreHandedOutAsASCIIOnlyAndStayValid) {
  auto node = makeNode();
  node->appendDeclaredInput(foundation::make<FluxelInput>(kFluxelPortDataType_Color, "Image"));
  // The name starts with the UTF-8 bytes C3 9C. The literal is split there because a hex escape
  // runs on as long as hex digits follow, and would otherwise take in the b and the e.
  node->appendDeclaredInput(foundation::make<FluxelInput>(kFluxelPortDataType_Color, "\xC3\x9C" "ber"));
  node->appendParameter(FluxelParameter::makeFloat("Gain", node.get(), 0, 1, 0.5, false));
  FluxelKRRenderPluginContext context(node.get());
  KRFilterInputSuite* in = context.preRenderSuite()->inputSuite;
  // Both phases share one input suite, so the answers checked through this pointer hold for
  // pre-render and render alike.
  ASSERT_EQ(in, context.renderSuite()->inputSuite);
  const char* first = in->getNameOfInputAtIndex(in->context, 0);
  // A hundred more name requests run before the first pointer is read. If the names shared one
  // buffer that is rewritten per request, the comparison below would find "Gain" instead of
  // "Image".
  for (int i = 0; i < 100; ++i) in->getNameOfParameterAtIndex(in->context, 0);
  EXPECT_STREQ(first, "Image");
  // Input 1 exists but its name is not ASCII, while input 2 is past the end. Both give null, so
  // the end of the list has to be told from the count, which still includes input 1.
  EXPECT_EQ(in->getNameOfInputAtIndex(in->context, 1), nullptr);
  EXPECT_EQ(in->getNameOfInputAtIndex(in->context, 2), nullptr);
  EXPECT_EQ(in->getInputCount(in->context), 2u);
  // This compares the function pointers themselves: both slots must hold the same function.
  EXPECT_EQ(in->getInputCountAgain, in->getInputCount);
  EXPECT_DOUBLE_EQ(in->getParameterDoubleValue(in->context, "Gain"), 0.5);
  EXPECT_EQ(in->getParameterEnumValue(in->context, nullptr), 0);
}

TEST(PluginSuitesTest, RenderSuiteAnswersInputSlotsZeroToThreeOnly) {
  auto node = makeNode();
  FluxelKRRenderPluginContext context(node.get());
  KRTextureRef fakeTexture = reinterpret_cast<KRTextureRef>(&context);  // only compared, never used
  context.setInput(0, false, fakeTexture, KRZeroRGBA);
  context.setInput(1, true, nullptr, KRRGBA{0.25, 0.5, 0.75, 1});
  KRFilterRenderSuite* s = context.renderSuite();
  EXPECT_FALSE(s->isInputConstantForIndex(s->context, 0));
  EXPECT_EQ(s->getInputTextureByIndex(s->context, 0), fakeTexture);
  EXPECT_TRUE(s->isInputConstantForIndex(s->context, 1));
  EXPECT_DOUBLE_EQ(s->getConstantInputValueByIndex(s->context, 1).b, 0.75);
  EXPECT_TRUE(s->isInputConstantForIndex(s->context, 3));  // unset slots: constant zero
  // Index 4 is past the last slot and is neither constant nor textured. A false answer here
  // therefore does not promise a texture, unlike the false for slot 0 above.
  EXPECT_FALSE(s->isInputConstantForIndex(s->context, 4));
  EXPECT_EQ(s->getInputTextureByIndex(s->context, 4), nullptr);
  EXPECT_DOUBLE_EQ(s->getConstantInputValueByIndex(s->context, 4).a, 0.0);
  EXPECT_EQ(s->getActiveOutputIndex(s->context), 0);
  EXPECT_TRUE(s->getPool(s->context));
  EXPECT_EQ(s->getPersistentMap(s->context), node->persistentMap());
  EXPECT_EQ(s->reserved2, nullptr);
  for (void* word : s->reserved) EXPECT_EQ(word, nullptr);
}

TEST(PluginSuitesTest, InitSuiteRefusesBadDeclarationsAndAddsNothing) {
  auto node = makeNode();
  FluxelKRInitContext context(node.get());
  KRFilterInitSuite* s = context.suite();
  // With a count of 1 this array is a valid list. With a count of 2 it takes in the null.
  const char* items[] = {"a", nullptr};
  EXPECT_FALSE(s->createInput(s->context, "", kKRConnectionType_Color));
  EXPECT_FALSE(s->createOutput(s->context, nullptr, kKRConnectionType_Color));
  EXPECT_FALSE(s->createBoolParameter(s->context, "", KRTrue));
  EXPECT_FALSE(s->createEnumParameter(s->context, "E", 0, 0, items));
  EXPECT_FALSE(s->createEnumParameter(s->context, "E", 0, 2, items));  // a null item
  EXPECT_FALSE(s->createEnumParameter(s->context, "E", 1, 1, items));  // selection outside the items
  EXPECT_FALSE(s->createParameterWithNamedType(s->context, "P", "point"));
  // The lists are read after all the refusals, so a declaration that was refused but still left
  // something on the node would show here.
  EXPECT_TRUE(node->inputs().empty());
  EXPECT_TRUE(node->outputs().empty());
  EXPECT_TRUE(node->parameters().empty());
  EXPECT_TRUE(s->createOutput(s->context, "A", kKRConnectionType_Scalar));
  EXPECT_TRUE(s->createOutput(s->context, "B", kKRConnectionType_Color));
  ASSERT_EQ(node->outputs().size(), 2u);
  // The index follows the order of declaration: "A" takes 0 and "B" takes 1.
  EXPECT_EQ(node->outputs()[1]->index(), 1);
  EXPECT_EQ(node->outputs()[1]->ownerNode(), node.get());
  EXPECT_EQ(node->outputs()[0]->type(), kFluxelPortDataType_Scalar);
}
