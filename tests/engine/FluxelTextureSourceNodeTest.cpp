/*
 * Checks the node that brings a numbered source image into a graph: its names, how it takes and
 * releases image slots in its tree, and when its variable may be reused. A fresh node takes part
 * in no slot count until it joins a tree. A later change of image goes in two steps, first the
 * popup parameter, then valueChangedForParameter, after which name and slots are read back.
 */
#include <gtest/gtest.h>

#include "TestNodes.h"
#include "engine/FluxelTextureSourceNode.h"

using foundation::make;
using foundation::Ref;

TEST(FluxelTextureSourceNode, NamesFollowTheIndex) {
  // Index 0 means off and 1 is the main input. From 2 on the label runs one behind the index, so
  // index 8 reads "Image 7". The name handed to the constructor is not used.
  const std::pair<int32_t, const char*> cases[] = {{0, "Image (off)"}, {1, "Input"}, {2, "Image 1"}, {8, "Image 7"}};
  for (auto [index, name] : cases) {
    auto node = FluxelTextureSourceNode::createWithTextureUnit("ignored", index);
    EXPECT_EQ(node->name(), name);
    EXPECT_EQ(node->indexOfSourceImage(), index);
    EXPECT_EQ(node->parameters()[0]->indexOfSelectedItem(), index);
    EXPECT_EQ(node->previousSourceIndex(), -1);
    EXPECT_TRUE(node->needsActivation());
    EXPECT_FALSE(node->isNoOp());
    EXPECT_EQ(node->nodeType(), kFluxelNodeType_Value);
    EXPECT_EQ(node->outputs()[0]->name(), "image");
    EXPECT_TRUE(node->consumesTexUnit(uint32_t(index)));
  }
}

TEST(FluxelTextureSourceNode, TakesTheTreesNextImageNumber) {
  auto tree = make<FluxelTree>();
  const auto& k = FluxelTextureSourceNode::classDescriptor();
  auto second = k.makeNode("x", tree.get());
  EXPECT_EQ(second->name(), "Image 1");
  std::vector<Ref<FluxelNode>> more;
  // The tree's own Input node holds slot 1 and the node above took 2. Five of these take 3 to 7
  // and the sixth gets 0, which is the off state.
  for (int i = 0; i < 6; ++i) more.push_back(k.makeNode("x", tree.get()));
  EXPECT_EQ(more.back()->name(), "Image (off)");  // the counter wraps after 7
  for (auto& n : more) tree->addNode(n.get());
  tree->addNode(second.get());
}

TEST(FluxelTextureSourceNode, ChoosingAnImageMovesTheSlotCount) {
  auto tree = make<FluxelTree>();
  auto* source = static_cast<FluxelTextureSourceNode*>(tree->allNodes()[0].get());
  EXPECT_TRUE(tree->imageIsActive(1));
  EXPECT_FALSE(source->needsActivation());
  source->parameters()[0]->setIndexOfSelectedItem(4);
  source->valueChangedForParameter(source->parameters()[0].get());
  EXPECT_EQ(source->name(), "Image 3");
  EXPECT_FALSE(tree->imageIsActive(1));
  EXPECT_TRUE(tree->imageIsActive(4));
  // The variable uses the slot index, 4, while the visible name says "Image 3".
  EXPECT_EQ(source->fragProgVariableNameForOutputAtIndex(0), "image4");
  // Choosing 0 has to release slot 4 as well as turn the node into a no-op.
  source->parameters()[0]->setIndexOfSelectedItem(0);
  source->valueChangedForParameter(source->parameters()[0].get());
  EXPECT_TRUE(source->isNoOp());
  EXPECT_FALSE(tree->imageIsActive(4));
}

TEST(FluxelTextureSourceNode, CopiesCountAgainWhenTheyJoinATree) {
  auto tree = make<FluxelTree>();
  auto copy = tree->deepCopy();
  EXPECT_TRUE(copy->imageIsActive(1));
  auto* original = static_cast<FluxelTextureSourceNode*>(tree->allNodes()[0].get());
  auto shallow = original->shallowCopy();
  EXPECT_EQ(shallow->tag(), original->tag());
  EXPECT_EQ(shallow->indexOfSourceImage(), 1);
  // A shallow copy belongs to no tree, so it holds no slot yet, even though it keeps the tag and
  // the image index.
  EXPECT_TRUE(shallow->needsActivation());
  // Each tree counts for itself: releasing slot 1 here must not lower the count in the deep copy.
  tree->deleteNode(original);
  EXPECT_FALSE(tree->imageIsActive(1));
  EXPECT_TRUE(copy->imageIsActive(1));
}

TEST(FluxelTextureSourceNode, SharedImageVariableIsNotReused) {
  auto tree = FluxelTree::create(false);
  // Two separate nodes on slot 1 read the same image variable, so overwriting it after a's
  // consumer is done could spoil what b's consumer reads.
  auto a = FluxelTextureSourceNode::createWithTextureUnit("", 1), b = FluxelTextureSourceNode::createWithTextureUnit("", 1);
  auto j = TestNode::make("j", 2, 1), c1 = TestNode::make("c1", 1, 1), c2 = TestNode::make("c2", 1, 1);
  tree->addNodes({a, b, j, c1, c2});
  link(a.get(), c1.get());
  link(b.get(), c2.get());
  link(c1.get(), j.get(), 0);
  link(c2.get(), j.get(), 1);
  tree->connectInputAtIndexToNodeOutputIndex(0, j.get(), 0);
  // Starts as true so that the refusal must be written by the call. The second query starts from
  // the false left behind, so its true must be written too.
  bool reuse = true;
  a->fragProgVariableNameForOutputAtIndexVarCanBeReused(0, &reuse);
  EXPECT_FALSE(reuse);
  b->parameters()[0]->setIndexOfSelectedItem(2);
  b->valueChangedForParameter(b->parameters()[0].get());
  a->fragProgVariableNameForOutputAtIndexVarCanBeReused(0, &reuse);
  EXPECT_TRUE(reuse);
}
