/*
 * Records undo steps in groups and runs a group backwards to undo or redo it. Steps join the
 * innermost open group, or form a group of their own; a finished outermost group goes to push,
 * which picks the stack by state_. While a group runs, the steps its actions register are
 * collected in a fresh group, which becomes the inverse on the opposite stack.
 */
#include "platform/foundation/UndoManager.h"

#include <algorithm>

#include "platform/foundation/AssertionFailure.h"

namespace foundation {

void UndoManager::beginUndoGrouping() { open_.emplace_back(); }

// An inner group folds into the one around it, its steps appended in order and its name, if any,
// replacing the outer name. Only the outermost group reaches a stack.
void UndoManager::endUndoGrouping() {
  FOUNDATION_ASSERT(!open_.empty(), "endUndoGrouping called with no open undo group");
  Group group = std::move(open_.back());
  open_.pop_back();
  if (!open_.empty()) {
    Group& outer = open_.back();
    for (auto& s : group.steps) outer.steps.push_back(std::move(s));
    if (!group.name.empty()) outer.name = group.name;
    return;
  }
  push(std::move(group));
}

void UndoManager::push(Group group) {
  // An empty group is dropped before it can clear the redo stack.
  if (group.steps.empty()) return;
  // During an undo, steps go to the redo stack; otherwise to the undo stack.
  if (state_ == State::Undoing) {
    redo_.push_back(std::move(group));
    trim(redo_);
    return;
  }
  // A new change makes the old redo groups invalid. During a redo they must stay, so that further
  // redos remain possible.
  if (state_ == State::Normal) redo_.clear();
  undo_.push_back(std::move(group));
  trim(undo_);
}

// Drops the oldest groups from the front; zero levels means no limit. With 3 levels and 5 groups,
// the first two go.
void UndoManager::trim(std::vector<Group>& stack) const {
  if (levels_ && stack.size() > levels_) stack.erase(stack.begin(), stack.end() - static_cast<ptrdiff_t>(levels_));
}

void UndoManager::registerUndo(const void* target, Action action) {
  if (disabled_ > 0 || !action) return;
  if (open_.empty()) {
    Group g;
    g.steps.push_back({target, std::move(action)});
    push(std::move(g));
    return;
  }
  open_.back().steps.push_back({target, std::move(action)});
}

void UndoManager::setActionName(const std::string& name) {
  if (!open_.empty()) {
    open_.back().name = name;
  } else if (state_ != State::Undoing && !undo_.empty()) {
    undo_.back().name = name;
  } else if (state_ == State::Undoing && !redo_.empty()) {
    redo_.back().name = name;
  }
}

bool UndoManager::canUndo() const {
  if (!undo_.empty()) return true;
  // A single open group counts because undo closes it first; deeper nesting fails the assertion
  // there.
  return open_.size() == 1 && !open_.back().steps.empty();
}

std::string UndoManager::undoActionName() const { return undo_.empty() ? std::string() : undo_.back().name; }
std::string UndoManager::redoActionName() const { return redo_.empty() ? std::string() : redo_.back().name; }

void UndoManager::runTopGroup(std::vector<Group>& from, State state) {
  FOUNDATION_ASSERT(state_ == State::Normal, "undo or redo called while an undo or redo is running");
  // Closing a group that holds steps clears redo_, so a redo called at this point finds nothing to
  // run.
  if (open_.size() == 1) endUndoGrouping();
  FOUNDATION_ASSERT(open_.empty(), "undo was called with too many nested undo groups");
  if (from.empty()) return;
  // Taken off the stack before running, since the actions may themselves change the stacks.
  Group group = std::move(from.back());
  from.pop_back();
  state_ = state;
  open_.emplace_back();
  // The inverse group starts with the same name, so redo shows what undo showed.
  open_.back().name = group.name;
  // The state is restored even when an action throws.
  struct Restore {
    UndoManager& m;
    ~Restore() {
      // An action may have called removeAllActions, leaving no open group. The push must come
      // before state_ returns to Normal, because it chooses the stack from that state.
      if (!m.open_.empty()) {
        Group g = std::move(m.open_.back());
        m.open_.clear();
        m.push(std::move(g));
      }
      m.state_ = State::Normal;
    }
  } restore{*this};
  // Last registered runs first, so each action meets the state that held just after its own
  // change.
  for (auto it = group.steps.rbegin(); it != group.steps.rend(); ++it) it->action();
}

void UndoManager::undo() { runTopGroup(undo_, State::Undoing); }
void UndoManager::redo() { runTopGroup(redo_, State::Redoing); }

void UndoManager::enableUndoRegistration() {
  FOUNDATION_ASSERT(disabled_ > 0, "enableUndoRegistration without a matching disable");
  --disabled_;
}

void UndoManager::setLevelsOfUndo(size_t levels) {
  levels_ = levels;
  trim(undo_);
  trim(redo_);
}

void UndoManager::removeAllActions() {
  undo_.clear();
  redo_.clear();
  open_.clear();
}

// The target is only compared, never dereferenced.
void UndoManager::removeAllActionsWithTarget(const void* target) {
  for (auto* stack : {&undo_, &redo_, &open_}) {
    for (auto& g : *stack)
      g.steps.erase(std::remove_if(g.steps.begin(), g.steps.end(), [&](const Step& s) { return s.target == target; }),
                    g.steps.end());
  }
  // Emptied open groups stay, because their endUndoGrouping calls are still to come.
  for (auto* stack : {&undo_, &redo_})
    stack->erase(std::remove_if(stack->begin(), stack->end(), [](const Group& g) { return g.steps.empty(); }),
                 stack->end());
}

}  // namespace foundation
