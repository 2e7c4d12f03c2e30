/*
 * Keeps the downstream side of a connection and answers the output's program variable name. The
 * name comes from the owner node; while the owner's tree has a generation context, the answer is
 * remembered there per output, so the node is asked once and several consumers get the same name.
 */
#include "engine/FluxelOutput.h"

#include <algorithm>

#include "engine/FluxelInput.h"
#include "engine/FluxelNode.h"
#include "engine/FluxelProgramGenerationContext.h"
#include "engine/FluxelTree.h"

using foundation::Ref;

FluxelOutput::FluxelOutput(FluxelPortDataType type, std::string name) : name_(std::move(name)), type_(type) {
  connectedInputs_.reserve(4);
}

FluxelOutput::~FluxelOutput() = default;

void FluxelOutput::setOwnerNodeIndex(FluxelNode* node, int64_t index) {
  ownerNode_ = node;
  index_ = index;
}

void FluxelOutput::didConnectToInput(FluxelInput* input) {
  if (!input) return;
  auto it = std::find(connectedInputs_.begin(), connectedInputs_.end(), input);
  // The entry holds a reference, so a connected input stays alive until it is disconnected.
  if (it == connectedInputs_.end()) connectedInputs_.emplace_back(input);
}

void FluxelOutput::disconnectFromInput(FluxelInput* input) {
  auto it = std::find(connectedInputs_.begin(), connectedInputs_.end(), input);
  if (it != connectedInputs_.end()) connectedInputs_.erase(it);
}

std::optional<std::string> FluxelOutput::fragProgVariableNameWithReusePtr(bool* reuse) const {
  if (!ownerNode_) return std::nullopt;
  FluxelTree* tree = ownerNode_->owner();
  FluxelProgramGenerationContext* generation = tree ? tree->programGenerationContext() : nullptr;
  // Outside a generation there is nowhere to remember the answer, so the node is asked on every
  // call.
  if (!generation) return ownerNode_->fragProgVariableNameForOutputAtIndexVarCanBeReused(index_, reuse);
  if (const auto* remembered = generation->rememberedVariable(this)) {
    if (reuse) *reuse = remembered->canBeReused;
    return remembered->name;
  }
  // The reuse answer starts as NO, as the in-place search starts it.
  bool canBeReused = false;
  auto name = ownerNode_->fragProgVariableNameForOutputAtIndexVarCanBeReused(index_, &canBeReused);
  // An absent name is remembered as well, and the reuse answer is stored even if this caller
  // passed null, because a later caller may want it.
  generation->rememberVariable(this, {name, canBeReused});
  if (reuse) *reuse = canBeReused;
  return name;
}

Ref<FluxelOutput> FluxelOutput::copy() const {
  auto out = foundation::make<FluxelOutput>(type_, name_);
  out->index_ = index_;
  return out;
}
