/*
 * Checks how a named pasteboard ties its contents to declared types, and how raw property-list
 * bytes turn back into a value. The test runs as one sequence on one shared board, so each later
 * check depends on the declarations and writes before it.
 */
#include <gtest/gtest.h>

#include "platform/foundation/Pasteboard.h"
#include "platform/foundation/PropertyList.h"

using namespace foundation;

namespace {

TEST(Pasteboard, HoldsTypedContentsOfDeclaredTypes) {
  Pasteboard& board = Pasteboard::withName("test-typed");
  EXPECT_EQ(&board, &Pasteboard::withName("test-typed"));
  EXPECT_NE(&board, &Pasteboard::general());
  // Later counts are compared with this starting value, because withName hands back a shared board
  // that may already have been used.
  int64_t before = board.changeCount();
  int64_t count = board.declareTypes({"FluxelTreeInstancePboardType", kPasteboardTypeString});
  EXPECT_EQ(count, before + 1);
  Value plist(Array{Data{1, 2, 3}});
  EXPECT_TRUE(board.setPropertyListForType(plist, "FluxelTreeInstancePboardType"));
  EXPECT_TRUE(board.setStringForType("text", kPasteboardTypeString));
  EXPECT_FALSE(board.setStringForType("x", "FluxelNodeClassesPboardType")) << "undeclared type";
  // The type is declared here, so the refusal comes from the value: an object reference is not
  // property-list content.
  EXPECT_FALSE(board.setPropertyListForType(Value(make<Object>()), kPasteboardTypeString));
  EXPECT_EQ(board.propertyListForType("FluxelTreeInstancePboardType"), plist);
  EXPECT_EQ(*board.stringForType(kPasteboardTypeString), "text");
  EXPECT_EQ(*board.availableTypeFromArray({"other", kPasteboardTypeString}), kPasteboardTypeString);

  // Data holding a property list reads back as the property list.
  board.declareTypes({"FluxelNodeClassesPboardType"});
  EXPECT_FALSE(board.stringForType(kPasteboardTypeString)) << "declaring clears the old contents";
  auto xml = PropertyList::xmlFromValue(Value(Array{"FluxelOpNode_Add"}), nullptr);
  board.setDataForType(Data(xml->begin(), xml->end()), "FluxelNodeClassesPboardType");
  EXPECT_EQ(board.propertyListForType("FluxelNodeClassesPboardType"), Value(Array{"FluxelOpNode_Add"}));
  // Two declareTypes calls account for the +2; the set calls between them leave the count alone.
  EXPECT_EQ(board.changeCount(), before + 2);
}

}  // namespace
