/*
 * Checks the list of node classes, its grouping by category, the lookups by name, and how a class
 * descriptor inherits its answers. The list and the categories are two views of the same
 * descriptors, and the lookups return pointers to them, so the tests compare addresses. A
 * descriptor that leaves an answer out takes its parent's, up to the base FluxelNode, which gives
 * placeholders such as "<unknown>".
 */
#include <gtest/gtest.h>

#include <strings.h>

#include "TestNodes.h"
#include "engine/FluxelNodeRegistry.h"
#include "engine/FluxelTextureSourceNode.h"

TEST(FluxelNodeRegistry, ListIsSortedStableAndCategorised) {
  const auto& list = FluxelNodeRegistry::registeredNodeClasses();
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(&list, &FluxelNodeRegistry::registeredNodeClasses());
  // Neighbours are compared without regard to case; equal names are allowed.
  for (size_t i = 1; i < list.size(); ++i)
    EXPECT_LE(strcasecmp(list[i - 1]->nodeClassName().c_str(), list[i]->nodeClassName().c_str()), 0);
  size_t listed = 0;
  for (const auto& [category, classes] : FluxelNodeRegistry::registeredNodeCategories()) {
    for (const FluxelNodeClass* k : classes) EXPECT_EQ(k->nodeClassCategory(), category);
    listed += classes.size();
  }
  // Together with the category check above, equal totals guard against a class left out of the
  // grouping or listed twice.
  EXPECT_EQ(listed, list.size());
  // An unknown category gives null, not an empty list.
  EXPECT_EQ(FluxelNodeRegistry::nodeClassesForCategoryNamed("Plugins"), nullptr);
  ASSERT_NE(FluxelNodeRegistry::nodeClassesForCategoryNamed("Inputs"), nullptr);
}

TEST(FluxelNodeRegistry, LooksUpExactDisplayNames) {
  EXPECT_EQ(FluxelNodeRegistry::nodeClassNamed(""), nullptr);
  // The display name and the class name are separate keys to one descriptor; the display name must
  // match in case.
  EXPECT_EQ(FluxelNodeRegistry::nodeClassNamed("Image"), &FluxelTextureSourceNode::classDescriptor());
  EXPECT_EQ(FluxelNodeRegistry::nodeClassNamed("image"), nullptr);
  EXPECT_EQ(FluxelNodeRegistry::nodeClassWithClassName("FluxelTextureSourceNode"),
            &FluxelTextureSourceNode::classDescriptor());
  EXPECT_EQ(compareNodeClassesByLocalizedName(TestNode::classDescriptor(), FluxelTextureSourceNode::classDescriptor(),
                                              FluxelNode::classDescriptor()),
            1);  // "Test" after "Image"
}

TEST(FluxelNodeClass, BaseAnswersAndInheritance) {
  const FluxelNodeClass& base = FluxelNode::classDescriptor();
  EXPECT_EQ(base.nodeClassName(), "<unknown>");
  EXPECT_EQ(base.nodeClassCategory(), "<unknown>");
  EXPECT_EQ(base.nodeClassDescription(), "<no description>");
  EXPECT_EQ(base.nodeClassIconName(), "nodeicon_blend");
  EXPECT_EQ(base.nodeClassMainInputType(), kFluxelPortDataType_Color);
  EXPECT_EQ(base.nodeUIControllerClass(), "FluxelNodeUIController");
  EXPECT_FALSE(base.nodeClassPackageID());
  EXPECT_FALSE(base.nodeParameterNames());
  EXPECT_TRUE(base.canParticipateInClosure());
  const FluxelNodeClass& image = FluxelTextureSourceNode::classDescriptor();
  EXPECT_EQ(image.nodeClassDescription(), "Outputs a pixel color from a source image.");
  EXPECT_EQ(image.nodeClassIconName(), "nodeicon_image");
  EXPECT_EQ(image.proposedDefaultName(), "Image");
  EXPECT_FALSE(image.canParticipateInClosure());
  EXPECT_TRUE(image.isSubclassOf(base));
  EXPECT_FALSE(base.isSubclassOf(image));
  // A subclass that states nothing inherits its parent's answers.
  const FluxelNodeClass derived("Derived", &image, {}, nullptr, nullptr);
  // The name given to the constructor is the class name; nodeClassName is the display name, which
  // is not stated here and so comes from the parent.
  EXPECT_EQ(derived.nodeClassName(), "Image");
  EXPECT_FALSE(derived.canParticipateInClosure());
  EXPECT_EQ(derived.nodeParameterNames(), (std::vector<std::string>{"Image input"}));
}
