/*
 * Drives an undo manager through a small document whose setter registers its own inverse. Undoing
 * runs that setter again, so the same registration path fills the redo side, and redoing fills the
 * undo side in turn. The tests follow grouping, action names, registration switches, removal by
 * target and the level limit, with each step building on the stacks left by the one before.
 */
#include <gtest/gtest.h>

#include "platform/foundation/AssertionFailure.h"
#include "platform/foundation/UndoManager.h"

using namespace foundation;

namespace {

// A value that registers its own inverse on every change, as editors do.
struct Document {
  UndoManager& undo;
  int value = 0;
  void set(int v) {
    // The old value has to be captured before the assignment: going from 0 to 1 registers set(0).
    // Passing this as the target lets removeAllActionsWithTarget find the action later.
    int old = value;
    undo.registerUndo(this, [this, old] { set(old); });
    value = v;
  }
};

TEST(UndoManager, UndoFillsRedoAndRedoFillsUndo) {
  UndoManager undo;
  Document doc{undo};
  undo.beginUndoGrouping();
  doc.set(1);
  undo.setActionName("First");
  undo.endUndoGrouping();
  undo.beginUndoGrouping();
  doc.set(2);
  undo.beginUndoGrouping();  // nested: folds into the outer group
  doc.set(3);
  undo.endUndoGrouping();
  undo.setActionName("Second");
  undo.endUndoGrouping();
  EXPECT_EQ(undo.undoCount(), 2u);
  EXPECT_EQ(undo.undoActionName(), "Second");
  EXPECT_FALSE(undo.canRedo());

  // The group holds set(1) and then set(2). Run backwards, set(2) comes first and set(1) last,
  // which leaves 1; the other order would leave 2.
  undo.undo();
  EXPECT_EQ(doc.value, 1) << "a group undoes all its steps, last first";
  EXPECT_TRUE(undo.canRedo());
  EXPECT_EQ(undo.redoActionName(), "Second");
  undo.undo();
  EXPECT_EQ(doc.value, 0);
  EXPECT_FALSE(undo.canUndo());
  undo.redo();
  EXPECT_EQ(doc.value, 1);
  EXPECT_EQ(undo.undoActionName(), "First");
  undo.redo();
  EXPECT_EQ(doc.value, 3);
  EXPECT_FALSE(undo.canRedo());
  undo.undo();
  EXPECT_EQ(doc.value, 1);

  // A new change drops what could be redone.
  doc.set(9);
  EXPECT_FALSE(undo.canRedo());
  // The change made outside an explicit group counts as a step of its own, next to "First".
  EXPECT_EQ(undo.undoCount(), 2u);
}

TEST(UndoManager, GroupsOpenAtUndoAndOtherEdges) {
  UndoManager undo;
  Document doc{undo};
  undo.beginUndoGrouping();
  doc.set(5);
  EXPECT_TRUE(undo.canUndo());
  undo.undo();  // closes the open top-level group first
  EXPECT_EQ(doc.value, 0);
  EXPECT_EQ(undo.groupingLevel(), 0);

  undo.beginUndoGrouping();
  undo.endUndoGrouping();
  EXPECT_EQ(undo.undoCount(), 0u) << "empty groups are dropped";

  undo.beginUndoGrouping();
  undo.beginUndoGrouping();
  doc.set(1);
  // Undo closes a single open group by itself but refuses with two open. Both groups stay open
  // after the throw, so the two ends below still match, and the third has nothing to close.
  EXPECT_THROW(undo.undo(), AssertionFailure);
  undo.endUndoGrouping();
  undo.endUndoGrouping();
  EXPECT_THROW(undo.endUndoGrouping(), AssertionFailure);

  undo.disableUndoRegistration();
  // The value changes but no inverse is recorded, so the one step counted below is the nested
  // set(1).
  doc.set(2);
  undo.enableUndoRegistration();
  EXPECT_EQ(undo.undoCount(), 1u);

  int other = 0;
  undo.registerUndo(&other, [&] { other = 1; });
  undo.removeAllActionsWithTarget(&doc);
  EXPECT_EQ(undo.undoCount(), 1u);
  undo.undo();
  EXPECT_EQ(other, 1);
  undo.removeAllActions();
  EXPECT_FALSE(undo.canUndo());
  EXPECT_FALSE(undo.canRedo());

  undo.setLevelsOfUndo(2);
  // Each of the five ungrouped changes is its own step, and the limit holds the count at 2.
  for (int i = 0; i < 5; ++i) doc.set(10 + i);
  EXPECT_EQ(undo.undoCount(), 2u);
}

}  // namespace
