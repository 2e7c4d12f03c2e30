// FluxelHostValueNode: the shared part of the Color Picker and Slider nodes,
// which feed one of the host's colour pickers (slots 1-4) or sliders
// (slots 1-8) into an effect.
//
// The popup at index 0 holds the slot number (0: not connected). The node
// counts as one user of its slot in its tree (the tree's use counts decide
// which host values a program declares): from its first variable request or
// from the moment it is given to a tree, until its number changes (the count
// moves to the new number) or it leaves the tree. It counts at most once per
// tree, however often it is named or re-owned. The node names itself after
// its slot ("Slider 3", "Slider (off)") and emits no instructions: its output
// variable is the tree's operand for the slot.
#pragma once

#include "nodes/operators/FluxelOperatorNode.h"

class FluxelHostValueNode : public FluxelOperatorNode {
 public:
  enum { kSlotPopup = 0 };
  explicit FluxelHostValueNode(FluxelNodeInit init) : FluxelOperatorNode(std::move(init), {}) {}

  int32_t currentNumber() const { return current_; }
  int32_t previousNumber() const { return previous_; }
  bool activationPending() const { return activatedIn_ == nullptr; }

  void setInitialState() override;
  void setOwner(FluxelTree* tree) override;
  void valueChangedForParameter(FluxelParameter* param) override;
  bool isHostValueDependent() const override { return true; }
  std::optional<std::string> createFragProgString() override { return std::string(); }
  std::optional<std::string> fragProgVariableNameForOutputAtIndexVarCanBeReused(int64_t index, bool* reuse) override;
  foundation::Ref<FluxelNode> copy() const override;

 protected:
  // What differs between pickers and sliders.
  virtual std::string nameForNumber(int32_t number) const = 0;
  virtual void activateSlot(FluxelTree& tree, int32_t number) const = 0;
  virtual void deactivateSlot(FluxelTree& tree, int32_t number) const = 0;
  virtual std::string slotOperand(const FluxelTree& tree, int32_t number) const = 0;

  // `_setInitialPickerIndex:` / `_setInitialSliderIndex:`: number k, no
  // previous number, activation pending.
  void setInitialNumber(int32_t number);

 private:
  void activateIfNeeded();
  void releaseActivation();

  int32_t current_ = 0;
  int32_t previous_ = -1;
  FluxelTree* activatedIn_ = nullptr;  // the tree whose use count holds this node
};
