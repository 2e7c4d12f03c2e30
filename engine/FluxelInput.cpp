/*
 * Keeps both ends of a graph connection in step. Connecting tests for a cycle, breaks the old
 * link, records the new output on both sides and then notifies the owner; restoring an archived
 * link does only the middle steps. Variable names are asked of the connected output.
 */
#include "engine/FluxelInput.h"

#include "engine/FluxelGraphWalk.h"
#include "engine/FluxelNode.h"
#include "engine/FluxelOutput.h"
#include "engine/FluxelParameter.h"
#include "platform/foundation/Log.h"

using foundation::Ref;

FluxelInput::FluxelInput(FluxelPortDataType type, std::string name) : name_(std::move(name)), type_(type) {}

FluxelInput::~FluxelInput() {
  if (owner_) {
    foundation::logMessage("*** FluxelInput (%p) dealloced before its owner node, probably a bug: owner is %s, (%p, %s) ***",
                           static_cast<void*>(this), owner_->className().c_str(), static_cast<void*>(owner_),
                           owner_->description().c_str());
  }
  // A connected input holds its output, which holds the input, so an input
  // only goes away here once the link is broken; the test keeps teardown safe.
  if (connectedOutput_) breakLink();
}

FluxelNode* FluxelInput::consumerNode() const {
  if (auto* node = dynamic_cast<FluxelNode*>(owner_)) return node;
  // A parameter's port counts as an input of the parameter's node, so the cycle test also covers
  // links that drive parameters.
  if (auto* param = dynamic_cast<FluxelParameter*>(owner_)) return param->owner();
  return nullptr;
}

FluxelNode* FluxelInput::connectedNode() const { return connectedOutput_ ? connectedOutput_->ownerNode() : nullptr; }

bool FluxelInput::connectionIsScalar() const {
  return connectedOutput_ && connectedOutput_->type() != kFluxelPortDataType_Color;
}

void FluxelInput::breakLink() {
  // The local reference keeps the output alive through the call below, while this input already
  // reads as unconnected.
  Ref<FluxelOutput> old = std::move(connectedOutput_);
  connectedOutput_.reset();
  old->disconnectFromInput(this);
}

void FluxelInput::notifyOwner() {
  // An owner that is null or does not implement the observer is passed over silently.
  if (auto* observer = dynamic_cast<FluxelInputConnectionObserver*>(owner_)) observer->connectionDidChangeForInput(this);
}

bool FluxelInput::connectToOutput(FluxelOutput* output) {
  FluxelNode* producer = output ? output->ownerNode() : nullptr;
  FluxelNode* consumer = consumerNode();
  // Tested before anything changes, so a refusal leaves the old link intact. A null output or an
  // input without a consumer node skips the test.
  if (producer && consumer && FluxelGraphWalk::wouldCloseCycle(consumer, producer)) {
    foundation::logMessage("** FluxelInput: refused a connection that would close a cycle (%s -> %s)",
                           producer->description().c_str(), consumer->description().c_str());
    return false;
  }
  Ref<FluxelInput> keepAlive(this);  // breaking the old link may drop the last other holder
  if (connectedOutput_) breakLink();
  connectedOutput_ = output;
  if (output) output->didConnectToInput(this);
  // Sent once both sides agree, so replacing a link gives one notice, not two.
  notifyOwner();
  return true;
}

void FluxelInput::disconnect() {
  if (!connectedOutput_) return;
  Ref<FluxelInput> keepAlive(this);
  breakLink();
  notifyOwner();
}

void FluxelInput::restoreConnection(FluxelOutput* output) {
  Ref<FluxelInput> keepAlive(this);
  if (connectedOutput_) breakLink();
  connectedOutput_ = output;
  if (output) output->didConnectToInput(this);
}

std::optional<std::string> FluxelInput::fragProgVariableName() const { return fragProgVariableNameWithReusePtr(nullptr); }

std::optional<std::string> FluxelInput::fragProgVariableNameWithReusePtr(bool* reuse) const {
  // The reuse flag is left untouched here, so callers should set it beforehand.
  if (!connectedOutput_) return std::nullopt;
  return connectedOutput_->fragProgVariableNameWithReusePtr(reuse);
}

Ref<FluxelInput> FluxelInput::copy() const {
  auto in = foundation::make<FluxelInput>(type_, name_);
  // Without a note the position is not copied either and stays 0 in the copy.
  if (connectorNote_) {
    in->connectorNote_ = connectorNote_;
    in->connectorNotePos_ = connectorNotePos_;
  }
  return in;
}
