/*
 * Checks how ports connect, disconnect and copy, on small graphs of test nodes. A table replays
 * connect histories on one input and compares the notices its owner received and the state at both
 * ends of the link. The other tests cover how an input judges its feeding output, what a port copy
 * leaves behind, and the refusal of links that would close a cycle.
 */
#include <gtest/gtest.h>

#include "TestNodes.h"
#include "platform/foundation/Log.h"

using foundation::make;
using foundation::Ref;

// Each case: an input's history of connects ("a", "b", "-" disconnect, "0"
// connect to none) and the notices and final state expected.
struct NoticeCase {
  const char* name;
  // Replayed in order on the same input. Any text other than "a", "b" and "0" acts as a
  // disconnect.
  std::vector<std::string> steps;
  int notices;
  const char* connectedTo;  // "a", "b" or ""
};

class PortNotices : public ::testing::TestWithParam<NoticeCase> {};

TEST_P(PortNotices, OwnerHearsEachChangeOnce) {
  const NoticeCase& c = GetParam();
  auto a = TestNode::make("a", 0, 1), b = TestNode::make("b", 0, 1);
  auto consumer = NoticeNode::make(1);
  FluxelInput* in = consumer->inputs()[0].get();
  for (const std::string& s : c.steps) {
    if (s == "a") in->connectToOutput(a->outputs()[0].get());
    else if (s == "b") in->connectToOutput(b->outputs()[0].get());
    else if (s == "0") in->connectToOutput(nullptr);
    else in->disconnect();
  }
  EXPECT_EQ(consumer->notices, c.notices);
  // Made a std::string so that the comparisons below compare text and not pointers.
  const std::string target = c.connectedTo;
  // The output side must agree with the input: after "a", "b" the first output has to have
  // forgotten the input, leaving 0 and 1.
  EXPECT_EQ(a->outputs()[0]->connectedInputs().size(), target == "a" ? 1u : 0u);
  EXPECT_EQ(b->outputs()[0]->connectedInputs().size(), target == "b" ? 1u : 0u);
  EXPECT_EQ(in->isConnected(), !target.empty());
  consumer->disconnectAll();
}

// Replacing a link gives one notice, not one for the break and one for the new link, so "a", "b"
// makes 2. Connecting the same output again counts as well. Disconnecting an unconnected input is
// silent, yet connecting it to none gives a notice.
INSTANTIATE_TEST_SUITE_P(
    Cases, PortNotices,
    ::testing::Values(NoticeCase{"connect", {"a"}, 1, "a"}, NoticeCase{"replace", {"a", "b"}, 2, "b"},
                      NoticeCase{"reconnectSame", {"a", "a"}, 2, "a"}, NoticeCase{"disconnectUnconnected", {"-"}, 0, ""},
                      NoticeCase{"disconnect", {"a", "-", "-"}, 2, ""}, NoticeCase{"connectToNone", {"0"}, 1, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FluxelInput, ConnectionIsScalarFollowsTheFeedingOutputType) {
  auto in = make<FluxelInput>(kFluxelPortDataType_Color, "input");
  EXPECT_FALSE(in->connectionIsScalar());
  EXPECT_FALSE(in->fragProgVariableName());
  // The input is declared as colour throughout, so the answer can only come from the output that
  // feeds it. Both scalar kinds count as scalar.
  for (FluxelPortDataType t : {kFluxelPortDataType_Scalar, kFluxelPortDataType_FollowedScalar, kFluxelPortDataType_Color}) {
    auto out = make<FluxelOutput>(t, "value");
    in->connectToOutput(out.get());
    EXPECT_EQ(in->connectionIsScalar(), t != kFluxelPortDataType_Color) << t;
    // The input outlives this round's output, so the link is cut before that output's reference
    // goes out of scope.
    in->disconnect();
  }
}

TEST(FluxelPortCopies, AreUnconnectedOwnerlessAndKeepNoteOrIndex) {
  auto node = TestNode::make("n", 1, 2);
  auto up = TestNode::make("u", 0, 1);
  link(up.get(), node.get());
  FluxelInput* in = node->inputs()[0].get();
  in->setConnectorNotePosition(0.25);
  auto bare = in->copy();
  EXPECT_FALSE(bare->isConnected());
  EXPECT_EQ(bare->owner(), nullptr);
  EXPECT_EQ(bare->connectorNotePosition(), 0.0);  // no note: the position stays behind
  in->setConnectorNote("note");
  auto noted = in->copy();
  EXPECT_EQ(noted->connectorNote(), "note");
  EXPECT_EQ(noted->connectorNotePosition(), 0.25);
  auto out = up->outputs()[0]->copy();
  EXPECT_TRUE(out->connectedInputs().empty());
  EXPECT_EQ(out->ownerNode(), nullptr);
  // The copy has no owner whose output list could tell its position, so the index must travel with
  // it.
  EXPECT_EQ(node->outputs()[1]->copy()->index(), 1);
  node->disconnectAll();
}

TEST(FluxelInput, RefusesConnectionsThatCloseACycle) {
  foundation::LogCapture log;
  auto a = TestNode::make("a", 1, 1), b = TestNode::make("b", 2, 1), c = TestNode::make("c", 1, 1);
  ASSERT_TRUE(link(a.get(), b.get()));
  ASSERT_TRUE(link(b.get(), c.get()));
  EXPECT_FALSE(link(c.get(), a.get()));  // c is downstream of a
  // Input 1 is still free, so a refused link shows up there without touching the link from a on
  // input 0.
  EXPECT_FALSE(link(b.get(), b.get(), 1));  // onto itself
  EXPECT_FALSE(a->inputs()[0]->isConnected());
  EXPECT_FALSE(b->inputs()[1]->isConnected());
  EXPECT_TRUE(log.contains("cycle"));
  // Through a parameter input as well.
  auto p = FluxelParameter::makeFloat("Amount", a.get(), 0, 1, 0.5, false);
  a->appendParameter(p);
  // c already depends on a through b, so feeding c into a parameter of a would close the loop just
  // as an ordinary input would.
  EXPECT_FALSE(p->input()->connectToOutput(c->outputs()[0].get()));
  EXPECT_TRUE(link(a.get(), c.get()));  // replacing c's link keeps it acyclic
  for (auto* n : {a.get(), b.get(), c.get()}) n->disconnectAll();
}
