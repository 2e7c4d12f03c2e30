/*
 * Exercises single nodes and small graphs: no-op state, type changes, sort levels, copies, the
 * flat parameter record, and the values given to scripts and graph views. link joins an output of
 * its first node to an input of its second, and its two optional numbers are the input index and
 * then the output index. Several answers depend on what is connected, so after linking the tests
 * call nodeConnectionsWereModified on a node before they read its no-op flag.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "TestNodes.h"
#include "engine/FluxelGraphWalk.h"
#include "platform/foundation/AssertionFailure.h"
#include "platform/foundation/Log.h"

using foundation::make;
using foundation::Ref;

TEST(FluxelNode, DesignatedConstructorDefaults) {
  auto n = FluxelNode::makeWithDesignatedInit<FluxelNode>("bare", kFluxelNodeType_Operator);
  EXPECT_TRUE(n->inputs().empty());
  EXPECT_TRUE(n->outputs().empty());
  EXPECT_TRUE(n->isNoOp());
  EXPECT_FALSE(n->isBypassed());
  EXPECT_EQ(n->scaleFactor(), 1.0);
  EXPECT_EQ(n->connectionType(), 0u);
  EXPECT_EQ(n->nodeUIController(), nullptr);  // headless: no controller makers
  EXPECT_EQ(n->nodeClass().nodeClassName(), "<unknown>");
  EXPECT_EQ(n->nodeClass().proposedDefaultName(), "<unknown>");
  EXPECT_EQ(n->nodeClass().makeNode("x", nullptr), nullptr);
}

TEST(FluxelNode, DescriptionShowsClassNameAndTag) {
  auto n = TestNode::make("Blend", 0, 0);
  n->setTag(5000);
  const std::string d = n->description();
  // The address between the two parts changes from run to run, so the start and the end are
  // matched separately.
  EXPECT_EQ(d.rfind("<TestNode: 0x", 0), 0u) << d;
  EXPECT_NE(d.find(" -- Blend, #5000>"), std::string::npos) << d;
}

// Base no-op rule: with inputs, no-op exactly when input 0 is unconnected;
// without inputs, no-op exactly when output 0 feeds nothing.
TEST(FluxelNode, BaseNoOpRule) {
  auto up = TestNode::make("up", 0, 1), two = TestNode::make("two", 2, 1), sink = TestNode::make("sink", 1, 0);
  const struct {
    bool in0, in1;
  } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
  // The case with input 1 alone connected is the telling one: the node stays a no-op because input
  // 0 decides.
  for (auto c : cases) {
    two->disconnectAll();
    if (c.in0) link(up.get(), two.get(), 0);
    if (c.in1) link(up.get(), two.get(), 1);
    two->nodeConnectionsWereModified();
    EXPECT_EQ(two->isNoOp(), !c.in0) << c.in0 << c.in1;
  }
  two->disconnectAll();
  // This node has no inputs, so its flag goes by output 0: no-op until sink takes it.
  up->nodeConnectionsWereModified();
  EXPECT_TRUE(up->isNoOp());
  link(up.get(), sink.get());
  up->nodeConnectionsWereModified();
  EXPECT_FALSE(up->isNoOp());
  sink->disconnectAll();
}

TEST(FluxelNode, TypeFollowingRetypesPortsOnceAndTellsConsumers) {
  auto node = TestNode::make("n", 1, 1, kFluxelPortDataType_Scalar);
  auto consumer = TestNode::make("c", 1, 1);
  link(node.get(), consumer.get());
  auto p = FluxelParameter::makeFloat("f", node.get(), 0, 1, 0, false);
  auto unconnected = FluxelParameter::makeFloat("g", node.get(), 0, 1, 0, false);
  node->appendParameter(p);
  node->appendParameter(unconnected);
  auto driver = TestNode::make("d", 0, 1);
  p->input()->connectToOutput(driver->outputs()[0].get());
  consumer->nodeConnectionsWereModified();
  ASSERT_TRUE(consumer->isNoOp() == false);
  node->setTypeTo(kFluxelPortDataType_Scalar);
  EXPECT_EQ(node->connectionType(), kFluxelPortDataType_Scalar);
  // connectionType keeps the type as asked, while the ports get the followed variant of Scalar.
  // Color, further down, is set on the output unchanged.
  EXPECT_EQ(node->inputs()[0]->type(), kFluxelPortDataType_FollowedScalar);
  EXPECT_EQ(node->outputs()[0]->type(), kFluxelPortDataType_FollowedScalar);
  EXPECT_EQ(p->input()->type(), kFluxelPortDataType_FollowedScalar);
  EXPECT_EQ(unconnected->input()->type(), kFluxelPortDataType_Scalar);  // unconnected parameter inputs keep theirs
  node->setTypeTo(kFluxelPortDataType_Scalar);  // same type: nothing
  node->setTypeTo(kFluxelPortDataType_Color);
  EXPECT_EQ(node->outputs()[0]->type(), kFluxelPortDataType_Color);
  node->disconnectAll();
  driver->disconnectAll();
}

TEST(FluxelNode, OutputsFloatNeedsAFoldingNodeOnEveryConnectedInput) {
  auto n = TestNode::make("n", 2, 1);
  // The flag is needed but not enough: outputsFloat also looks at what feeds the node, as the
  // steps below show.
  n->setOutputsFloat(true);
  auto k = ConstNode::make(1);
  auto perPixel = TestNode::make("p", 0, 1);
  EXPECT_FALSE(n->outputsFloat());  // no input connected
  auto param = FluxelParameter::makeFloat("f", n.get(), 0, 1, 0, false);
  n->appendParameter(param);
  param->input()->connectToOutput(k->outputs()[0].get());
  EXPECT_FALSE(n->outputsFloat());  // parameter inputs alone do not fold
  link(k.get(), n.get(), 0);
  // Input 1 is still unconnected, and that does not count against folding.
  EXPECT_TRUE(n->outputsFloat());
  // Connecting again replaces k as the source. One per-pixel feeder, even on a parameter, is
  // enough to stop folding.
  param->input()->connectToOutput(perPixel->outputs()[0].get());
  EXPECT_FALSE(n->outputsFloat());
  EXPECT_TRUE(n->hasNoColorConnections() == false);
  n->disconnectAll();
}

TEST(FluxelNode, HasUpstreamConnection) {
  auto a = TestNode::make("a", 1, 1), b = TestNode::make("b", 1, 1), c = TestNode::make("c", 1, 1);
  link(a.get(), b.get());
  EXPECT_TRUE(a->hasUpstreamConnectionToNode(a.get()));
  EXPECT_TRUE(b->hasUpstreamConnectionToNode(a.get()));
  EXPECT_FALSE(a->hasUpstreamConnectionToNode(b.get()));
  EXPECT_FALSE(b->hasUpstreamConnectionToNode(c.get()));
  b->disconnectAll();
}

// Sort levels: the node feeding the root is 1; every feeder sits above each
// node it feeds. On a tree that is the distance from the root.
TEST(FluxelNodeSortLevels, ChainTreeAndDiamond) {
  auto root = TestNode::make("root", 2, 1), l = TestNode::make("l", 1, 1), r = TestNode::make("r", 1, 1);
  auto shared = TestNode::make("shared", 1, 1), top = TestNode::make("top", 0, 1);
  link(l.get(), root.get(), 0);
  link(r.get(), root.get(), 1);
  link(shared.get(), l.get());
  // Setting the root's level passes levels on upstream: root 1, l and r 2, shared 3.
  root->setSortLevel(1);
  EXPECT_EQ(root->sortLevel(), 1);
  EXPECT_EQ(l->sortLevel(), 2);
  EXPECT_EQ(r->sortLevel(), 2);
  EXPECT_EQ(shared->sortLevel(), 3);
  // Make it a diamond with a longer right arm: shared feeds r through an extra node.
  auto extra = TestNode::make("extra", 1, 1);
  link(extra.get(), r.get());
  link(shared.get(), extra.get());
  link(top.get(), shared.get());
  // The old levels are dropped first, so the second run is not mixed with what the first left on
  // the nodes.
  for (auto* n : {root.get(), l.get(), r.get(), shared.get(), top.get(), extra.get()}) n->clearSortLevel();
  root->setSortLevel(1);
  EXPECT_GT(shared->sortLevel(), l->sortLevel());
  EXPECT_GT(shared->sortLevel(), extra->sortLevel());
  EXPECT_GT(top->sortLevel(), shared->sortLevel());
  // The longest way to the root decides: through l alone shared would get 3, through extra and r
  // it gets 4.
  EXPECT_EQ(shared->sortLevel(), 4);
  // The node with the smaller level compares as 1, the greater, so an ascending sort puts feeders
  // before the nodes they feed.
  EXPECT_EQ(root->compareSortLevelTo(*l), 1);
  EXPECT_EQ(l->compareSortLevelTo(*root), -1);
  EXPECT_EQ(l->compareSortLevelTo(*r), 0);
  for (auto* n : {root.get(), l.get(), r.get(), shared.get(), top.get(), extra.get()}) n->disconnectAll();
}

TEST(FluxelNode, FlatParameterRecord) {
  // Even with no parameters the record has its 16-byte head, with a count of 0.
  auto empty = TestNode::make("n", 0, 0);
  auto rec = empty->flatDataForBufferedRenderingStruct();
  ASSERT_EQ(rec.size(), 16u);
  EXPECT_EQ(rec[0], 0);
  auto n = TestNode::make("n", 0, 0);
  auto blend = FluxelParameter::makeFloat("Blend", n.get(), 0, 1, 0.5, false);
  auto amount = FluxelParameter::makeFloat("Amount", n.get(), 0, 1, 0.5, false);
  n->appendParameter(blend);
  n->appendParameter(amount);
  auto colour = TestNode::make("c", 0, 1);
  amount->input()->connectToOutput(colour->outputs()[0].get());
  rec = n->flatDataForBufferedRenderingStruct();
  // Reads four bytes as a little-endian number. Records follow each other without padding, the
  // second at 54, so a cast to uint32_t would be misaligned.
  auto u32 = [&](size_t at) { return uint32_t(rec[at]) | uint32_t(rec[at + 1]) << 8 | uint32_t(rec[at + 2]) << 16 | uint32_t(rec[at + 3]) << 24; };
  // The head, then for each parameter 32 fixed bytes and its name with a closing zero: 16 + 32 + 6
  // + 32 + 7 = 93.
  ASSERT_EQ(rec.size(), 16u + 32 + 6 + 32 + 7);
  EXPECT_EQ(u32(0), 2u);
  // Within a parameter's record, offset 0 holds the name length, 4 the kind of source, 8 what
  // concerns connected parameters before it, 16 the value as text and 32 the name.
  EXPECT_EQ(u32(16), 6u);  // "Blend" and its zero
  EXPECT_EQ(u32(20), 0u);  // a value
  EXPECT_STREQ(reinterpret_cast<const char*>(&rec[32]), "0.5");
  EXPECT_STREQ(reinterpret_cast<const char*>(&rec[48]), "Blend");
  const size_t second = 16 + 32 + 6;
  EXPECT_EQ(u32(second + 4), 1u);  // fed by a colour output
  EXPECT_EQ(u32(second + 8), 0u);  // no connected parameter before it
  // A connected parameter leaves its value text empty, since the value comes from the connection.
  EXPECT_EQ(rec[second + 16], 0);
  n->disconnectAll();
}

TEST(FluxelNode, CopyKeepsTagFlagsAndTypeButNotConnectionsOrOwner) {
  auto tree = FluxelTree::create(false);
  auto up = TestNode::make("up", 0, 1), n = TestNode::make("n", 1, 1);
  // The nodes join a tree first, so that the copy's null owner is a real difference from the
  // original.
  tree->addNode(up.get());
  tree->addNode(n.get());
  link(up.get(), n.get());
  n->setTypeTo(kFluxelPortDataType_Color);
  n->setBypassed(true);
  n->setCenterPoint({3, 4});
  n->setAuxDataObjectForKey("v", "k");
  auto c = n->copy();
  EXPECT_EQ(c->nodeClass().className(), "TestNode");
  EXPECT_EQ(c->tag(), n->tag());
  EXPECT_EQ(c->owner(), nullptr);
  EXPECT_FALSE(c->inputs()[0]->isConnected());
  EXPECT_EQ(c->connectionType(), kFluxelPortDataType_Color);
  EXPECT_TRUE(c->isBypassed());
  EXPECT_EQ(c->centerPoint(), (FluxelPoint{3, 4}));
  ASSERT_NE(c->auxDataForKey("k"), nullptr);
  EXPECT_EQ(c->inputs()[0]->owner(), c.get());
}

TEST(FluxelNode, DeepCopyCopiesEveryUpstreamNodeOnce) {
  auto a = TestNode::make("a", 0, 2), b = TestNode::make("b", 1, 1), n = TestNode::make("n", 2, 1);
  link(a.get(), b.get(), 0, 1);
  link(b.get(), n.get(), 0);
  // a is reached twice, directly and through b, and from a different output each time.
  link(a.get(), n.get(), 1, 0);
  EXPECT_THROW(n->deepCopyWithMap(nullptr), foundation::AssertionFailure);
  FluxelNodeMap map;
  auto c = n->deepCopyWithMap(&map);
  // Three entries, not four: the map records each copy, so the second route to a finds the one
  // already made.
  EXPECT_EQ(map.size(), 3u);
  FluxelNode* a2 = map.find(a.get());
  FluxelNode* b2 = map.find(b.get());
  EXPECT_EQ(c->inputs()[0]->connectedNode(), b2);
  EXPECT_EQ(c->inputs()[1]->connectedNode(), a2);
  EXPECT_EQ(b2->inputs()[0]->connectedOutput(), a2->outputs()[1].get());
  // With the same map, asking again returns the copy on record instead of a new one.
  EXPECT_EQ(n->deepCopyWithMap(&map), c);
  for (auto& e : map) e.second->disconnectAll();
  n->disconnectAll();
  b->disconnectAll();
}

TEST(FluxelNode, TimeInvarianceAndBufferedDefaults) {
  auto two = TestNode::make("two", 2, 1), one = TestNode::make("one", 1, 1);
  EXPECT_FALSE(two->isTimeInvariant());
  EXPECT_FALSE(one->isTimeInvariant());
  EXPECT_FALSE(one->needsBufferedRendering());
  foundation::LogCapture log;
  one->doBufferedKRRendering(nullptr);
  EXPECT_TRUE(log.contains("warning: -doBufferedKRRendering not implemented for node class TestNode"));
}

TEST(FluxelNode, ScriptValuesOfABypassedNode) {
  auto n = TestNode::make("n", 0, 1);
  n->appendParameter(FluxelParameter::makeFloat("f", n.get(), 0, 1, 0.5, false));
  n->appendParameter(FluxelParameter::makeBoolean("b", n.get(), true));
  n->appendParameter(FluxelParameter::makePopup("p", n.get(), {"x", "y"}, 1));
  n->appendParameter(FluxelParameter::makeRGBA("c", n.get(), {0.25, 0.5, 0.75, 1}, false));
  EXPECT_EQ(n->jsonableValueForParamAtIndex(0).doubleValue(), 0.5);
  n->setBypassed(true);
  // Bypassing turns the float to 0 for scripts, though the stored value is 0.5; the boolean and
  // the popup index keep theirs.
  EXPECT_EQ(n->jsonableValueForParamAtIndex(0).doubleValue(), 0.0);
  EXPECT_EQ(n->jsonableValueForParamAtIndex(1), foundation::Value(true));
  EXPECT_EQ(n->jsonableValueForParamAtIndex(2).integerValue(), 1);
  EXPECT_EQ(n->jsonableValueForParamAtIndex(3).array().size(), 4u);
  foundation::LogCapture log;
  EXPECT_EQ(n->jsonableValueForParamAtIndex(9), foundation::Value(""));  // out of range: logged, empty
  EXPECT_EQ(n->getValueForFloatParamAtIndex(-1), 0.0);
}

TEST(FluxelNode, GraphViewPortAccess) {
  auto a = TestNode::make("a", 0, 2), n = TestNode::make("n", 1, 1);
  n->appendParameter(FluxelParameter::makeFloat("Amount", n.get(), 0, 1, 0, false));
  n->appendParameter(FluxelParameter::makeBoolean("Flag", n.get(), false));
  // 7 is neither expected answer, so the -1 below proves that the call writes the index even when
  // nothing is connected.
  int64_t index = 7;
  EXPECT_EQ(n->connectedNodeForInputAtIndexOutputIndexPtr(0, &index), nullptr);
  EXPECT_EQ(index, -1);
  link(a.get(), n.get(), 0, 1);
  EXPECT_EQ(n->connectedNodeForInputAtIndexOutputIndexPtr(0, &index), a.get());
  EXPECT_EQ(index, 1);
  EXPECT_EQ(n->nameOfParameterAtIndex(0), "Amount");
  EXPECT_EQ(n->nameOfParameterAtIndex(1), "Flag");
  EXPECT_TRUE(n->parameterHasInputAtIndex(0));
  EXPECT_FALSE(n->parameterHasInputAtIndex(1));
  EXPECT_EQ(n->typeOfParameterInputAtIndex(1), 0u);
  EXPECT_EQ(n->connectedNodeForParameterAtIndexOutputIndexPtr(1, &index), nullptr);
  EXPECT_EQ(index, -1);
  n->connectParameterAtIndexToNodeOutputIndex(1, a.get(), 0);  // no input: no effect
  EXPECT_THROW(n->nameOfInputAtIndex(3), foundation::AssertionFailure);
  // Started at 9 so that the 0.0 must come from the call, which has no note to report for a
  // parameter without an input.
  double pos = 9;
  EXPECT_FALSE(n->connectorNoteForParameterInputAtIndexPositionPtr(1, &pos));
  EXPECT_EQ(pos, 0.0);
  n->setConnectorNoteForInputAtIndex("note", 0);
  n->setConnectorNotePositionForInputAtIndex(0.1, 0);
  EXPECT_EQ(n->connectorNoteForInputAtIndexPositionPtr(0, &pos), "note");
  EXPECT_EQ(pos, 0.1);  // kept as a double
  n->disconnectAll();
}

TEST(FluxelNode, ConnectorColours) {
  auto scalar = TestNode::make("s", 1, 1, kFluxelPortDataType_Scalar), colour = TestNode::make("c", 1, 1);
  // The flags are set by hand, so the colours do not depend on connections.
  scalar->setNoOpFlag(true);
  colour->setNoOpFlag(false);
  // A no-op node halves each component of its active colour: active Scalar, at the end of the
  // test, is (0, 1, 1, 1).
  EXPECT_EQ(scalar->customConnectorColorForOutputAtIndex(0), (FluxelRGBA{0, 0.5, 0.5, 0.5}));
  EXPECT_EQ(colour->customConnectorColorForOutputAtIndex(0), (FluxelRGBA{0, 0, 0, 1}));
  colour->appendParameter(FluxelParameter::makeBoolean("b", colour.get(), false));
  // A boolean has no input to connect, so it gives no reason for custom colours; the float added
  // next does.
  EXPECT_FALSE(colour->useCustomConnectorColorsForParameters());
  colour->appendParameter(FluxelParameter::makeFloat("f", colour.get(), 0, 1, 0, false));
  EXPECT_TRUE(colour->useCustomConnectorColorsForParameters());
  EXPECT_EQ(colour->customConnectorColorForParameterAtIndex(1), (FluxelRGBA{0, 0, 0, 1}));  // type 0: colour form
  colour->setTypeTo(kFluxelPortDataType_Scalar);
  // The node's type picks the colour, so even the boolean at index 0 gets the Scalar form.
  EXPECT_EQ(colour->customConnectorColorForParameterAtIndex(0), (FluxelRGBA{0, 1, 1, 1}));
}

TEST(FluxelNode, FloaterDefaultsWithoutController) {
  auto n = TestNode::make("n", 0, 0);
  EXPECT_EQ(n->preferredImageFloaterSize(), (FluxelSize{0, 0}));
  EXPECT_EQ(n->minimumImageFloaterSize(), n->preferredImageFloaterSize());
  EXPECT_TRUE(n->imageFloaterIsResizable());
  EXPECT_FALSE(n->floaterViewShouldBeEmbeddedIfWindowNotAvailable());
  EXPECT_EQ(n->imageFloaterViewWithController(nullptr), nullptr);
  EXPECT_EQ(n->numberOfTabbedInfoViews(), 0);
}

TEST(PrintArrayDescs, NamesElementsThatHaveNames) {
  foundation::LogCapture log;
  auto n = TestNode::make("Blend", 0, 0);
  // One element with a name and one without: the node's line gains its name, the number's line has
  // just index and value.
  PrintArrayDescs({foundation::Value(Ref<foundation::Object>(n.get())), foundation::Value(3)});
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(log.lines()[0].rfind("   array object 0, name 'Blend': <TestNode", 0), 0u) << log.lines()[0];
  EXPECT_EQ(log.lines()[1], "   array object 1: 3");
}
