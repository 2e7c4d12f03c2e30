/*
 * Ties a node's current slot number to the use counts of a tree. activatedIn_ records the tree
 * that counts the node; releaseActivation gives that count back before the number is reset or the
 * owner changes, and valueChangedForParameter moves it to the new slot in place.
 */
#include "nodes/operators/FluxelHostValueNode.h"

void FluxelHostValueNode::setInitialNumber(int32_t number) {
  // Must come before current_ changes, since the release gives back the slot that current_ still
  // names.
  releaseActivation();
  current_ = number;
  previous_ = -1;
}

void FluxelHostValueNode::activateIfNeeded() {
  FluxelTree* tree = owner();
  if (!tree || activatedIn_ == tree) return;
  releaseActivation();
  if (current_ > 0) activateSlot(*tree, current_);
  // Recorded for slot 0 as well, so a later change from 0 to 3 activates slot 3 at once.
  activatedIn_ = tree;
}

void FluxelHostValueNode::releaseActivation() {
  if (activatedIn_ && current_ > 0) deactivateSlot(*activatedIn_, current_);
  activatedIn_ = nullptr;
}

void FluxelHostValueNode::setInitialState() {
  FluxelOperatorNode::setInitialState();
  if (!parameters().empty()) setInitialNumber(int32_t(popupIndex(kSlotPopup)));
}

void FluxelHostValueNode::setOwner(FluxelTree* tree) {
  if (tree == owner()) return;
  releaseActivation();
  FluxelOperatorNode::setOwner(tree);
  activateIfNeeded();
}

void FluxelHostValueNode::valueChangedForParameter(FluxelParameter* param) {
  FluxelOperatorNode::valueChangedForParameter(param);
  const int32_t k = int32_t(popupIndex(kSlotPopup));
  previous_ = current_;
  current_ = k;
  // The count moves with the number in the tree that holds it; a node not
  // yet counted takes the new number when it is first counted.
  if (previous_ != current_ && activatedIn_) {
    // Going from 2 to 5 deactivates 2 and activates 5; going from 2 to 0 only deactivates.
    if (previous_ > 0) deactivateSlot(*activatedIn_, previous_);
    if (current_ > 0) activateSlot(*activatedIn_, current_);
  }
  setName(nameForNumber(k));
  if (k == 0) setIsNoOp(true);
}

std::optional<std::string> FluxelHostValueNode::fragProgVariableNameForOutputAtIndexVarCanBeReused(int64_t, bool*) {
  activateIfNeeded();
  if (!owner()) return std::string();
  return slotOperand(*owner(), current_);
}

foundation::Ref<FluxelNode> FluxelHostValueNode::copy() const {
  foundation::Ref<FluxelNode> c = FluxelOperatorNode::copy();
  // Only the number is handed on: the copy starts uncounted and takes its own place in the use
  // count later.
  if (auto* node = dynamic_cast<FluxelHostValueNode*>(c.get())) node->setInitialNumber(current_);
  return c;
}
