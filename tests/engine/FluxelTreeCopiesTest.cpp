/*
 * Checks the slot counts a tree keeps for host values, and what its different copies carry over.
 * The slot tests activate and release numbered slots and read back use counts, last numbers and
 * the next proposal. The copy tests start from one prepared tree and compare a deep copy, a deep
 * copy with numbered node mappings and a superficial copy with it. A last test copies a list of
 * nodes that belong to no tree.
 */
#include <gtest/gtest.h>

#include "TestNodes.h"
#include "engine/FluxelHostValueSlots.h"
#include "engine/FluxelTextureSourceNode.h"

using foundation::make;
using foundation::Ref;

TEST(FluxelHostValueSlots, ProposalsWrapAfterTheLastSlot) {
  // Pointers to member functions let the three counters share one loop. Sliders run to 8, pickers
  // to 4 and images to 7 before a proposal of 0; the slider row goes one step further to show that
  // 1 follows.
  const struct {
    const char* kind;
    int32_t (FluxelTree::*propose)();
    std::vector<int32_t> answers;
  } cases[] = {{"slider", &FluxelTree::incrementSliderCount, {1, 2, 3, 4, 5, 6, 7, 8, 0, 1}},
               {"picker", &FluxelTree::incrementColorPickerCount, {1, 2, 3, 4, 0}},
               {"image", &FluxelTree::incrementImageCount, {1, 2, 3, 4, 5, 6, 7, 0}}};
  for (auto& c : cases) {
    // An empty tree is needed: the plain initialiser adds an Input node that already uses image
    // slot 1, and the image row would then start at 2.
    auto tree = FluxelTree::create(false);
    for (int32_t expected : c.answers) EXPECT_EQ(((*tree).*c.propose)(), expected) << c.kind;
  }
}

TEST(FluxelHostValueSlots, LastNumbersFollowTheSlotsInUse) {
  auto tree = FluxelTree::create(false);
  tree->activateSlider(2);
  tree->activateSlider(5);
  // Takes the last number from the highest slot in use: with 2 and 5 active it is 5, not the
  // number of active slots, and the next proposal is 6.
  tree->updateHostValuesInfoArrays();
  EXPECT_EQ(tree->sliderCount(), 5);
  EXPECT_EQ(tree->incrementSliderCount(), 6);
  tree->activateSlider(3);
  tree->activateSlider(3);
  // Slots count their users, so two activations and one release leave one user and the slot stays
  // active.
  tree->deactivateSlider(3);
  EXPECT_TRUE(tree->sliderIsActive(3));
  EXPECT_FALSE(tree->sliderIsActive(0));
  EXPECT_FALSE(tree->sliderIsActive(9));  // outside the slots: never active
}

TEST(FluxelHostValueSlots, UseCountsSaturateInsteadOfWrapping) {
  FluxelHostValueSlots slots;
  for (int i = 0; i < 300; ++i) slots.activateImage(1);
  EXPECT_EQ(slots.images()[1], 127);
  EXPECT_TRUE(slots.imageIsActive(1));
  // 300 uses stopped at 127, and 300 releases must stop at 0 rather than go below it.
  for (int i = 0; i < 300; ++i) slots.deactivateImage(1);
  EXPECT_EQ(slots.images()[1], 0);
  FluxelHostValueSlots::SliderCounts counts{};
  counts[4] = 2;
  // Null tables are accepted for the kinds that aren't supplied. The 4 is the last slider number
  // that sliderCount reads back.
  slots.setHostValues(&counts, nullptr, nullptr, 0, 4, 0);
  EXPECT_TRUE(slots.sliderIsActive(4));
  EXPECT_EQ(slots.sliderCount(), 4);
}

class TreeCopies : public ::testing::Test {
 protected:
  void SetUp() override {
    tree = make<FluxelTree>();
    source = tree->allNodes()[0];
    mid = TestNode::make("mid", 2, 2);
    loose = TestNode::make("loose", 0, 1);
    tree->addNodes({mid, loose});
    // source feeds both inputs of mid, so a copy that followed each link without remembering
    // finished nodes would make it twice. The loose node is the opposite case: no link leads to
    // it, yet a deep copy must include it.
    link(source.get(), mid.get(), 0);
    link(source.get(), mid.get(), 1);
    // Uses output 1, so a copy that simply linked the first output would be noticed.
    tree->connectInputAtIndexToNodeOutputIndex(0, mid.get(), 1);
    tree->setLiveOutput(source->outputs()[0].get());
    tree->setOutputChannelMask("b");
    tree->setName("effect");
    tree->setAuthorString("me");
    tree->setGlobalScaleFactor(2);
  }
  Ref<FluxelTree> tree;
  Ref<FluxelNode> source, mid, loose;
};

TEST_F(TreeCopies, DeepCopyKeepsStructureTagsAndSettings) {
  FluxelNodeMap map;
  // The map leads from each original to its copy, which is how the checks below find the
  // counterparts.
  auto copy = tree->deepCopyWithAppliedMappingPtr(&map);
  ASSERT_EQ(copy->allNodes().size(), 3u);
  EXPECT_EQ(map.size(), 3u);
  FluxelNode* mid2 = map.find(mid.get());
  FluxelNode* source2 = map.find(source.get());
  ASSERT_TRUE(mid2 && source2 && map.find(loose.get()));
  EXPECT_NE(mid2, mid.get());
  EXPECT_EQ(mid2->tag(), mid->tag());
  EXPECT_EQ(mid2->owner(), copy.get());
  EXPECT_EQ(copy->rootInput()->connectedOutput(), mid2->outputs()[1].get());
  EXPECT_EQ(copy->liveOutput(), source2->outputs()[0].get());
  EXPECT_EQ(copy->outputChannelMask(), "b");
  // Building the copy must not show in its revision: it takes over the number of the original.
  EXPECT_EQ(copy->revisionID(), tree->revisionID());
  EXPECT_EQ(copy->name(), "effect");
  EXPECT_EQ(copy->authorString(), "me");
  EXPECT_EQ(copy->globalScaleFactor(), 2.0);
  EXPECT_TRUE(copy->imageIsActive(1));
  EXPECT_EQ(copy->imageCount(), 1);
  EXPECT_FALSE(copy->isInEditing());
}

TEST_F(TreeCopies, NodeMappingsAreNumberedInNodeOrder) {
  foundation::Dictionary from, to;
  auto copy = tree->deepCopyWithNodeMappingFromTo(&from, &to);
  // Keys count from 1, so the node at index i is found under i + 1 in both dictionaries. The same
  // key pairs an original with its copy.
  EXPECT_EQ(from.keys(), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(to.keys(), from.keys());
  for (size_t i = 0; i < 3; ++i) {
    auto* original = from[std::to_string(i + 1)].asObject<FluxelNode>();
    auto* copied = to[std::to_string(i + 1)].asObject<FluxelNode>();
    EXPECT_EQ(original, tree->allNodes()[i].get());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->owner(), copy.get());
    EXPECT_EQ(copied->tag(), original->tag());
  }
}

TEST_F(TreeCopies, SuperficialCopyTakesOnlySettings) {
  auto shallow = tree->superficialCopy();
  EXPECT_TRUE(shallow->allNodes().empty());
  // The revision starts afresh at 1 instead of following the original, and the channel mask below
  // is left out although the other settings are copied.
  EXPECT_EQ(shallow->revisionID(), 1u);
  EXPECT_EQ(shallow->name(), "effect");
  EXPECT_EQ(shallow->centerPoint(), tree->centerPoint());
  EXPECT_EQ(shallow->globalScaleFactor(), 2.0);
  EXPECT_FALSE(shallow->outputChannelMask());
  EXPECT_EQ(shallow->imageCount(), 0);
}

TEST(FluxelTreeCopy, DeepCopyOfNodesCopiesUpstreamOnce) {
  auto a = TestNode::make("a", 0, 1), b = TestNode::make("b", 0, 1), n = TestNode::make("n", 2, 1);
  link(a.get(), n.get(), 0);
  link(b.get(), n.get(), 1);
  // A null list gives no result at all, which differs from an empty list.
  EXPECT_FALSE(FluxelTree::deepCopyOfNodesOutMapping(nullptr, nullptr));
  FluxelNodeMap map;
  // b isn't listed but feeds n, so it is copied too. a is both listed and upstream of n and must
  // still be copied once, which makes three.
  const FluxelTree::NodeList nodes{n, a};
  auto copies = FluxelTree::deepCopyOfNodesOutMapping(&nodes, &map);
  ASSERT_TRUE(copies);
  EXPECT_EQ(copies->size(), 3u);
  EXPECT_EQ(map.size(), 3u);
  for (auto& c : *copies) c->disconnectAll();
  n->disconnectAll();
}
