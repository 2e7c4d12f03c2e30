// UndoManager: undo and redo stacks of grouped actions.
//
// Callers open a group (beginUndoGrouping), register the actions that would
// undo what they change (registerUndo), name the group (setActionName) and
// close it (endUndoGrouping); nested groups fold into the outermost one. A
// registration outside any group forms a group of its own. undo() runs the
// top group's actions in reverse order of registration; whatever they register
// meanwhile forms one group on the redo stack (and the other way round for
// redo()), carrying the same action name. A new registration outside undo and
// redo clears the redo stack. Empty groups are dropped. Not thread-safe: the
// editor uses it on the main thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace foundation {

class UndoManager {
 public:
  using Action = std::function<void()>;

  void beginUndoGrouping();
  void endUndoGrouping();
  int groupingLevel() const { return static_cast<int>(open_.size()); }

  // `target` identifies the actions for removeAllActionsWithTarget (may be null).
  void registerUndo(const void* target, Action action);
  void setActionName(const std::string& name);

  bool canUndo() const;
  bool canRedo() const { return !redo_.empty(); }
  // Closes an open top-level group first, as the platform does at the end of
  // an event; more than one open level is an assertion failure.
  void undo();
  void redo();
  bool isUndoing() const { return state_ == State::Undoing; }
  bool isRedoing() const { return state_ == State::Redoing; }
  std::string undoActionName() const;
  std::string redoActionName() const;

  void disableUndoRegistration() { ++disabled_; }
  void enableUndoRegistration();
  bool isUndoRegistrationEnabled() const { return disabled_ == 0; }

  // At most this many groups are kept on each stack (0: no limit).
  void setLevelsOfUndo(size_t levels);
  size_t undoCount() const { return undo_.size(); }
  size_t redoCount() const { return redo_.size(); }

  void removeAllActions();
  void removeAllActionsWithTarget(const void* target);

 private:
  struct Step {
    const void* target;
    Action action;
  };
  struct Group {
    std::vector<Step> steps;
    std::string name;
  };
  enum class State { Normal, Undoing, Redoing };

  void push(Group group);
  void runTopGroup(std::vector<Group>& from, State state);
  void trim(std::vector<Group>& stack) const;

  std::vector<Group> undo_;
  std::vector<Group> redo_;
  std::vector<Group> open_;
  State state_ = State::Normal;
  int disabled_ = 0;
  size_t levels_ = 0;
};

}  // namespace foundation
