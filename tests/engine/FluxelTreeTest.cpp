/*
 * Covers the tree as a whole: membership and tags, deleting and detaching, sorting, searching, the
 * root input, metadata and change notices. Tests that need a bare graph use create(false), while
 * make gives a tree that already holds a connected Input node. Several tests compare revision
 * numbers to tell a real change from a call that changed nothing. Sort levels are read after
 * connectionsWereModified has run, and the last test links a loop on purpose to show that the
 * walks end.
 */
#include <gtest/gtest.h>

#include "TestNodes.h"
#include "engine/FluxelGraphWalk.h"
#include "engine/FluxelTextureSourceNode.h"
#include "platform/foundation/MainThreadDispatcher.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/NotificationQueue.h"

using foundation::make;
using foundation::Ref;

TEST(FluxelTree, PlainInitialiserAddsTheInputSourceNode) {
  auto tree = make<FluxelTree>();
  ASSERT_EQ(tree->allNodes().size(), 1u);
  FluxelNode* source = tree->allNodes()[0].get();
  EXPECT_EQ(source->name(), "Input");
  EXPECT_EQ(source->centerPoint(), (FluxelPoint{300, 300}));
  EXPECT_EQ(tree->rootInput()->connectedNode(), source);
  EXPECT_EQ(tree->rootInput()->name(), "Final output");
  EXPECT_EQ(tree->centerPoint(), (FluxelPoint{300, 50}));
  EXPECT_EQ(tree->revisionID(), 1u);
  EXPECT_TRUE(tree->imageIsActive(1));
  // The flag leaves out the Input node, and with it the root connection; such a tree also has
  // another centre point.
  auto empty = FluxelTree::create(false);
  EXPECT_TRUE(empty->allNodes().empty());
  EXPECT_EQ(empty->centerPoint(), (FluxelPoint{80, 20}));
  EXPECT_FALSE(empty->rootInput()->isConnected());
  EXPECT_NE(empty->description().find(", 0 nodes, rev.ID 1>"), std::string::npos);
}

TEST(FluxelTree, AddingKeepsFreeTagsInRangeAndCountsOnce) {
  auto tree = FluxelTree::create(false);
  auto kept = TestNode::make("kept", 0, 1), fresh = TestNode::make("fresh", 0, 1), clash = TestNode::make("clash", 0, 1);
  // 5000 is free and within 4096 to 2147479552 (4096 below 2^31), so joining the tree must not
  // change it.
  kept->setTag(5000);
  tree->addNode(kept.get());
  // Adding a member again does nothing: still one entry, and the revision stays at the 2 reached
  // by the first add.
  tree->addNode(kept.get());
  EXPECT_EQ(tree->allNodes().size(), 1u);
  EXPECT_EQ(tree->revisionID(), 2u);
  EXPECT_EQ(kept->tag(), 5000);
  EXPECT_EQ(kept->owner(), tree.get());
  tree->addNode(fresh.get());
  EXPECT_GE(fresh->tag(), 4096);
  EXPECT_LE(fresh->tag(), 2147479552);
  // When two nodes claim a tag, the member keeps it and the newcomer gets another, so lookups by
  // 5000 still find the first node.
  clash->setTag(5000);
  tree->addNode(clash.get());
  EXPECT_NE(clash->tag(), 5000);
  EXPECT_EQ(tree->nodeWithTag(5000), kept.get());
  EXPECT_EQ(tree->nodeWithTag(clash->tag()), clash.get());
  // Zero, then the values just below and just above the allowed range. Each must be replaced by a
  // tag inside it.
  for (int64_t outOfRange : {int64_t(0), int64_t(4095), int64_t(2147479553)}) {
    auto n = TestNode::make("n", 0, 1);
    n->setTag(outOfRange);
    tree->addNode(n.get());
    EXPECT_GE(n->tag(), 4096) << outOfRange;
    EXPECT_LE(n->tag(), 2147479552) << outOfRange;
  }
  const uint64_t before = tree->revisionID();
  // One node is already a member and one is new, yet the whole batch raises the revision by a
  // single step.
  tree->addNodes({kept, TestNode::make("more", 0, 1)});
  EXPECT_EQ(tree->revisionID(), before + 1);
}

TEST(FluxelTree, DeletedNodeLeavesTheTreeEntirely) {
  auto tree = make<FluxelTree>();
  // This reference keeps the node alive after the tree lets go of it, so it can still be inspected
  // and deleted a second time.
  Ref<FluxelNode> source = tree->allNodes()[0];
  auto consumer = TestNode::make("c", 1, 1);
  tree->addNode(consumer.get());
  link(source.get(), consumer.get());
  tree->setLiveOutput(source->outputs()[0].get());
  // Deleting must clear whatever leads to the node: the live output, the root input, the
  // consumer's link and the image slot it held.
  tree->deleteNode(source.get());
  EXPECT_EQ(tree->liveOutput(), nullptr);
  EXPECT_FALSE(tree->rootInput()->isConnected());
  EXPECT_FALSE(consumer->inputs()[0]->isConnected());
  EXPECT_EQ(source->owner(), nullptr);
  EXPECT_FALSE(tree->imageIsActive(1));
  EXPECT_EQ(tree->allNodes().size(), 1u);
  const uint64_t revision = tree->revisionID();
  tree->deleteNode(source.get());  // no longer a member: nothing
  EXPECT_EQ(tree->revisionID(), revision);
}

TEST(FluxelTree, DetachReconnectsConsumersWhenTypesAllow) {
  // mid sits between src and two consumers. In the first two rows the consumers are handed over to
  // src. In the third, a followed scalar input with a colour output, they are left unconnected.
  const struct {
    FluxelPortDataType in, out;
    bool reconnected;
  } cases[] = {{kFluxelPortDataType_FollowedScalar, kFluxelPortDataType_FollowedScalar, true},
               {kFluxelPortDataType_Color, kFluxelPortDataType_Scalar, true},
               {kFluxelPortDataType_FollowedScalar, kFluxelPortDataType_Color, false}};
  for (auto c : cases) {
    auto tree = FluxelTree::create(false);
    auto src = TestNode::make("src", 0, 1), mid = TestNode::make("mid", 1, 1), c1 = TestNode::make("c1", 1, 1),
         c2 = TestNode::make("c2", 1, 1);
    tree->addNodes({src, mid, c1, c2});
    mid->inputs()[0]->setType(c.in);
    mid->outputs()[0]->setType(c.out);
    link(src.get(), mid.get());
    link(mid.get(), c1.get());
    link(mid.get(), c2.get());
    tree->detachNodesFromTree({mid});
    EXPECT_FALSE(mid->inputs()[0]->isConnected());
    EXPECT_TRUE(mid->outputs()[0]->connectedInputs().empty());
    EXPECT_EQ(c1->inputs()[0]->connectedNode() == src.get(), c.reconnected);
    EXPECT_EQ(c2->inputs()[0]->connectedNode() == src.get(), c.reconnected);
    // Detaching cuts links but doesn't end membership, so mid is still counted among the four.
    EXPECT_EQ(tree->allNodes().size(), 4u);
  }
}

TEST(FluxelTree, ConnectionsWereModifiedSortsUpstreamFirst) {
  auto tree = FluxelTree::create(false);
  auto a = TestNode::make("a", 0, 1), b = TestNode::make("b", 1, 1), c = TestNode::make("c", 1, 1),
       loose = TestNode::make("loose", 0, 1);
  // Added out of order on purpose, so the order checked below can only come from sorting.
  tree->addNodes({c, loose, b, a});
  link(a.get(), b.get());
  link(b.get(), c.get());
  tree->connectInputAtIndexToNodeOutputIndex(0, c.get(), 0);
  tree->connectionsWereModified();
  const auto& nodes = tree->allNodes();
  EXPECT_EQ(nodes[0], a);
  EXPECT_EQ(nodes[1], b);
  EXPECT_EQ(nodes[2], c);
  EXPECT_EQ(nodes[3], loose);
  // Levels count from the root: c is 1, b 2 and a 3, and higher levels come first so that a node
  // follows what it reads. The loose node is never reached, so it ends up last and is a no-op.
  EXPECT_EQ(c->sortLevel(), 1);
  EXPECT_EQ(a->sortLevel(), 3);
  EXPECT_FALSE(b->isNoOp());
  EXPECT_TRUE(loose->isNoOp());
}

TEST(FluxelTree, SearchesListANodeOncePerConnectionReachingIt) {
  auto tree = FluxelTree::create(false);
  auto j = TestNode::make("j", 2, 1), l = TestNode::make("l", 1, 1), r = TestNode::make("r", 1, 1);
  // d feeds both l and r, which meet again in j, so two paths lead from the root to d.
  auto d = FluxelTextureSourceNode::createWithTextureUnit("", 1);
  tree->addNodes({j, l, r, d});
  link(l.get(), j.get(), 0);
  link(r.get(), j.get(), 1);
  link(d.get(), l.get());
  link(d.get(), r.get());
  // With nothing at the root the two searches answer differently: this one gives an empty list,
  // the one below no list at all.
  EXPECT_TRUE(tree->findRootConnectedNodesWithSuperclass(nullptr).empty());
  EXPECT_FALSE(tree->findRootConnectedNodesThatAcknowledgeBoolSelector(&FluxelNode::isHostValueDependent));
  tree->connectInputAtIndexToNodeOutputIndex(0, j.get(), 0);
  auto all = tree->findRootConnectedNodesWithSuperclass(nullptr);
  ASSERT_EQ(all.size(), 5u);
  // The walk goes depth first through the inputs in order: j, then l and its source d, then r and
  // d again. A null class means no filter.
  EXPECT_EQ(all[0], j);
  EXPECT_EQ(all[1], l);
  EXPECT_EQ(all[2], d);
  EXPECT_EQ(all[3], r);
  EXPECT_EQ(all[4], d);
  EXPECT_EQ(tree->findRootConnectedNodesWithSuperclass(&FluxelTextureSourceNode::classDescriptor()).size(), 2u);
  auto dependent = tree->findRootConnectedNodesThatAcknowledgeBoolSelector(&FluxelNode::isHostValueDependent);
  ASSERT_TRUE(dependent);
  EXPECT_EQ(dependent->size(), 2u);
  // Starts at what feeds the input, so r itself isn't listed and only d is found.
  EXPECT_EQ(tree->findNodesStartingFromInputWithSuperclass(r->inputs()[0].get(), nullptr).size(), 1u);
}

TEST(FluxelTree, OutputChannelMaskAndRevision) {
  auto tree = FluxelTree::create(false);
  const struct {
    std::optional<std::string> set;
    std::optional<std::string> get;
  } cases[] = {{"r", "r"}, {"g", "g"}, {"b", "b"}, {"a", "a"}, {"x", std::nullopt}, {std::nullopt, std::nullopt}};
  for (auto& c : cases) {
    // Only the four channel letters are kept. Any other text, such as "x", reads back as no mask,
    // the same as setting none.
    tree->setOutputChannelMask(c.set);
    EXPECT_EQ(tree->outputChannelMask(), c.get);
  }
  tree->setOutputChannelMask("g");
  const uint64_t revision = tree->revisionID();
  // Setting the value already in place is no change, so the revision must not move.
  tree->setOutputChannelMask("g");
  EXPECT_EQ(tree->revisionID(), revision);
  // Zero is raised to 1, the number a new tree starts with.
  tree->setRevisionID(0);
  EXPECT_EQ(tree->revisionID(), 1u);
}

TEST(FluxelTree, GraphRootIndexes) {
  auto tree = make<FluxelTree>();
  FluxelNode* source = tree->allNodes()[0].get();
  // The root has one input, and connecting at another index changes nothing, so the source stays
  // linked. Disconnecting is not as strict: index 3 below still cuts the root's link.
  tree->connectInputAtIndexToNodeOutputIndex(1, nullptr, 0);
  EXPECT_TRUE(tree->rootInput()->isConnected());
  // Starts at 5 so that the 0 checked below must have been written by the call.
  int64_t index = 5;
  EXPECT_EQ(tree->connectedNodeForInputAtIndexOutputIndexPtr(0, &index), source);
  EXPECT_EQ(index, 0);
  EXPECT_TRUE(tree->hasUpstreamConnectionToNode(source));
  tree->setConnectorNotePositionForInputAtIndex(0.3, 0);
  double pos = 0;
  tree->connectorNoteForInputAtIndexPositionPtr(0, &pos);
  EXPECT_EQ(pos, 0.3);
  tree->disconnectInputAtIndex(3);
  EXPECT_FALSE(tree->rootInput()->isConnected());
  EXPECT_FALSE(tree->hasUpstreamConnectionToNode(source));
}

TEST(FluxelTree, MetadataAndInterface) {
  auto tree = FluxelTree::create(false);
  EXPECT_EQ(tree->descriptionString(), "");
  tree->setAuthorString("me");
  tree->setDescriptionString(std::nullopt);
  EXPECT_EQ(tree->authorString(), "me");
  EXPECT_EQ(tree->descriptionString(), "");
  tree->setPublishedInterfaceBindingForKey("Slider 1", "k");
  EXPECT_EQ(tree->publishedInterface().size(), 1u);
  // An empty binding removes the key instead of storing an empty text. An empty Value does the
  // same for metadata further down.
  tree->setPublishedInterfaceBindingForKey("", "k");
  EXPECT_TRUE(tree->publishedInterface().empty());
  tree->setMetadataValueForKey(3, "n");
  tree->setMetadataValueForKey(foundation::Value(), "n");
  EXPECT_FALSE(tree->publishedMetadata().contains("n"));
}

class TreeNotices : public ::testing::Test {
 protected:
  void SetUp() override {
    // The null object lets notices from any sender through, so a test can check which node sent
    // each one.
    token_ = foundation::NotificationCenter::defaultCenter().addObserver(
        FluxelNodeUIChangeNotification, nullptr, [this](const foundation::Notification& n) {
          received_.push_back(n.object.get());
          typesChanged_ += n.userInfo.contains(FluxelNodeConnectorTypesWereModified);
        });
  }
  // The observer captures this fixture in a centre shared by the whole process, so it has to go
  // before the fixture is destroyed.
  void TearDown() override { foundation::NotificationCenter::defaultCenter().removeObserver(token_); }
  foundation::NotificationCenter::Token token_ = 0;
  std::vector<foundation::Object*> received_;
  int typesChanged_ = 0;
};

TEST_F(TreeNotices, PostedOnlyWhileEditingAndQueuedForTypeChanges) {
  auto tree = FluxelTree::create(false);
  auto n = TestNode::make("n", 1, 1, kFluxelPortDataType_Scalar);
  tree->addNode(n.get());
  // Outside editing the tree reports that nothing was posted, and renaming the node stays silent
  // as well.
  EXPECT_FALSE(tree->postUIChangeNotificationForNodeUserInfo(n.get(), nullptr));
  n->setName("renamed");
  EXPECT_TRUE(received_.empty());
  tree->setInEditing(true);
  n->setName("again");
  ASSERT_EQ(received_.size(), 1u);
  EXPECT_EQ(received_[0], n.get());
  n->setTypeTo(kFluxelPortDataType_Scalar);  // retypes: queued, coalesced per node
  n->setTypeTo(kFluxelPortDataType_Color);
  // The rename was delivered at once, but the two retypes are still waiting, so the count hasn't
  // moved.
  EXPECT_EQ(received_.size(), 1u);
  // Delivers the queue now. Both retypes arrive as one notice, which brings the total to 2 with a
  // single one marked as a type change.
  foundation::runIdleWork();
  EXPECT_EQ(received_.size(), 2u);
  EXPECT_EQ(typesChanged_, 1);
}

// A cyclic graph can only come from outside (a document); every walk must
// still end, and the reader can detect it.
TEST(FluxelTree, WalksEndOnACycleRestoredFromOutside) {
  auto tree = FluxelTree::create(false);
  auto a = TestNode::make("a", 1, 1), b = TestNode::make("b", 1, 1, kFluxelPortDataType_Scalar);
  tree->addNodes({a, b});
  link(a.get(), b.get());
  EXPECT_FALSE(FluxelGraphWalk::containsCycle({a.get(), b.get()}));
  // connectToOutput would refuse this link; restoreConnection makes it without that check, which
  // leaves a and b feeding each other.
  a->inputs()[0]->restoreConnection(b->outputs()[0].get());
  EXPECT_TRUE(FluxelGraphWalk::containsCycle({a.get(), b.get()}));
  tree->connectInputAtIndexToNodeOutputIndex(0, b.get(), 0);
  tree->connectionsWereModified();
  // The root reads b, so b gets the lower level even though b also feeds a. Without an end to the
  // walk the levels would keep rising.
  EXPECT_GT(a->sortLevel(), b->sortLevel());
  EXPECT_EQ(tree->findRootConnectedNodesWithSuperclass(nullptr).size(), 3u);  // b, a, b again
  EXPECT_TRUE(b->hasUpstreamConnectionToNode(a.get()));
  EXPECT_FALSE(b->hasUpstreamConnectionToNode(nullptr));
  b->setTypeTo(kFluxelPortDataType_Scalar);  // type following around the loop ends
  FluxelNodeMap map;
  // Follows the loop from b to a and back, where the map already holds b's copy, so it ends with
  // two entries.
  auto copy = b->deepCopyWithMap(&map);
  EXPECT_EQ(map.size(), 2u);
  for (auto& e : map) e.second->disconnectAll();
}
