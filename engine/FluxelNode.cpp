// Core of FluxelNode: construction and teardown, flags, edits, sort levels,
// auxiliary values, program hooks, type following, values and copies. The
// graph-view, floater and buffered-rendering defaults are in
// FluxelNodeGraphView.cpp.
#include "engine/FluxelNode.h"

#include <algorithm>

#include "engine/FluxelBufferedNodeServices.h"
#include "engine/FluxelGraphWalk.h"
#include "engine/FluxelNodeUIController.h"
#include "engine/FluxelNodeUIControllerFactory.h"
#include "engine/FluxelTree.h"
#include "engine/FluxelTypingScope.h"
#include "platform/foundation/AssertionFailure.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"

using foundation::Ref;

const char* const FluxelNodeUIChangeNotification = "FluxelNodeUIChangeNotification";
// Used by postUIChange as a key in the user info dictionary, not posted there as a notification of
// its own.
const char* const FluxelNodeConnectorTypesWereModified = "FluxelNodeConnectorTypesWereModified";
const char* const FluxelNodeConnectionsWereModifiedNotification = "FluxelNodeConnectionsWereModifiedNotification";
const char* const FluxelCustomParamUIStartActionNotification = "FluxelCustomParamUIStartActionNotification";

// Passes the same reference back so that a creation call can be wrapped in place; a null node goes
// through untouched.
Ref<FluxelNode> FluxelNodeFinishDesignatedInit(Ref<FluxelNode> node) {
  if (node) node->finishDesignatedInit();
  return node;
}

// The descriptor is built on the first call, so static objects elsewhere can ask for it whatever
// the order of static initialization.
const FluxelNodeClass& FluxelNode::classDescriptor() {
  static const FluxelNodeClass k = FluxelNodeClass::describe<FluxelNode>("FluxelNode", nullptr, {}, nullptr);
  return k;
}

// Virtual calls made here would stop at the base class, so the UI controller and the initial state
// wait for finishDesignatedInit. Ports must not be null: each one is dereferenced to set its back
// pointer.
FluxelNode::FluxelNode(FluxelNodeInit init)
    : outputPorts_(std::move(init.outputs)),
      inputPorts_(std::move(init.inputs)),
      name_(std::move(init.name)),
      nodeType_(init.nodeType) {
  parameters_.reserve(8);
  for (auto& in : inputPorts_) in->setOwner(this);
  for (size_t i = 0; i < outputPorts_.size(); ++i) outputPorts_[i]->setOwnerNodeIndex(this, int64_t(i));
}

// Ports at and after the index move up by one. An index past the end is clamped: with 2 inputs,
// index 9 inserts at position 2. The owner is set first because the move leaves `input` empty.
void FluxelNode::insertInputPort(foundation::Ref<FluxelInput> input, size_t index) {
  input->setOwner(this);
  inputPorts_.insert(inputPorts_.begin() + std::ptrdiff_t(std::min(index, inputPorts_.size())), std::move(input));
}

void FluxelNode::appendOutputPort(foundation::Ref<FluxelOutput> output) {
  // The size before the append is the new port's index: with 2 outputs present, the new one gets
  // 2.
  output->setOwnerNodeIndex(this, int64_t(outputPorts_.size()));
  outputPorts_.push_back(std::move(output));
}

// Runs on the complete object, so hasCustomUI, nodeClass and setInitialState resolve to the node's
// final class.
void FluxelNode::finishDesignatedInit() {
  createUIController();
  setInitialState();
}

void FluxelNode::createUIController() {
  // An existing controller is kept, so a repeated call does not replace it.
  if (nodeUICtrl_ || !hasCustomUI()) return;
  nodeUICtrl_ = FluxelNodeUIControllerFactory::shared().makeController(nodeClass().nodeUIControllerClass());
  if (nodeUICtrl_) nodeUICtrl_->setOwner(this);
}

FluxelNode::~FluxelNode() {
  // The controller is reference-counted and may outlive the node, so its back pointer is cleared
  // before the reference is dropped.
  if (nodeUICtrl_) nodeUICtrl_->setOwner(nullptr);
  nodeUICtrl_.reset();
  disconnectAll();
  for (auto& in : inputPorts_) in->setOwner(nullptr);
  // Only the owner is cleared; the output keeps its index.
  for (auto& out : outputPorts_) out->setOwnerNodeIndex(nullptr, out->index());
  // A parameter that has since been given to another node keeps that owner.
  for (auto& p : parameters_)
    if (p->owner() == this) p->setOwner(nullptr);
}

std::string FluxelNode::description() const {
  return foundation::format("<%s: %p -- %s, #%ld>", className().c_str(), static_cast<const void*>(this), name_.c_str(),
                            long(tag_));
}

// A name that already has a component is kept: "R0" becomes "R0.x", while "R0.w" stays.
std::string FluxelNode::enforceVariableIsScalar(const std::string& name) {
  return name.find('.') == std::string::npos ? name + ".x" : name;
}

// Cuts at the first dot, so "R0.x" becomes "R0". Without a dot, find answers npos and substr
// returns the whole name.
std::string FluxelNode::enforceVariableIsColor(const std::string& name) { return name.substr(0, name.find('.')); }

// A new node counts as a no-op until its connections or values are examined. The fields are
// written directly, so no UI notice goes out, and copy() later overwrites both.
void FluxelNode::setInitialState() {
  isBypassed_ = false;
  isNoOp_ = true;
}

void FluxelNode::disconnectAll() {
  Ref<FluxelNode> keepAlive(this);
  for (auto& out : outputPorts_) {
    auto consumers = out->connectedInputs();  // snapshot: disconnect edits the set
    for (auto& in : consumers) in->disconnect();
  }
  for (auto& in : inputPorts_) in->disconnect();
  for (auto& p : parameters_)
    if (p->input()) p->input()->disconnect();
}

// A node outside a tree has nobody to tell. The dictionary lives in this stack frame, so the
// pointer handed to the tree is valid only during the call; a change that leaves connector types
// alone passes null.
void FluxelNode::postUIChange(bool connectorTypesChanged) {
  if (!owner_) return;
  foundation::Dictionary info;
  if (connectorTypesChanged) info.set(FluxelNodeConnectorTypesWereModified, true);
  owner_->postUIChangeNotificationForNodeUserInfo(this, connectorTypesChanged ? &info : nullptr);
}

// Posts even when the name is unchanged, unlike setNodeType and setIsNoOp, which return early.
void FluxelNode::setName(std::string name) {
  name_ = std::move(name);
  postUIChange(false);
}

void FluxelNode::setNodeType(FluxelNodeType type) {
  if (type == nodeType_) return;
  nodeType_ = type;
  postUIChange(false);
}

void FluxelNode::setIsNoOp(bool noOp) {
  if (noOp == isNoOp_) return;
  isNoOp_ = noOp;
  postUIChange(false);
}

void FluxelNode::appendParameter(Ref<FluxelParameter> param) {
  if (!param) return;
  param->setOwner(this);
  parameters_.push_back(std::move(param));
}

// Replaces whatever the constructor appended. Unlike appendParameter, it does not filter null
// entries, so callers must pass none.
void FluxelNode::setParameters(std::vector<Ref<FluxelParameter>> params) {
  parameters_ = std::move(params);
  parameters_.reserve(8);
  for (auto& p : parameters_) p->setOwner(this);
}

// Linear search; with duplicate names the first parameter wins.
FluxelParameter* FluxelNode::parameterNamed(const std::string& name) const {
  for (auto& p : parameters_)
    if (p->name() == name) return p.get();
  return nullptr;
}

FluxelParameter* FluxelNode::parameterAtIndex(int64_t index) const {
  return (index >= 0 && index < int64_t(parameters_.size())) ? parameters_[size_t(index)].get() : nullptr;
}

// Ports come first, then the parameters that have an input. A parameter without one leaves no gap,
// so a position after the ports is not a parameter index. The pointers are borrowed from the node.
std::vector<FluxelInput*> FluxelNode::inputsIncludingParameters() const {
  std::vector<FluxelInput*> all;
  all.reserve(inputPorts_.size() + parameters_.size());
  for (auto& in : inputPorts_) all.push_back(in.get());
  for (auto& p : parameters_)
    if (p->input()) all.push_back(p->input());
  return all;
}

int32_t FluxelNode::indexOfParameterWithInput(const FluxelInput* input) const {
  // Needed because a parameter without an input answers null and would otherwise match a null
  // argument.
  if (!input) return -1;
  for (size_t i = 0; i < parameters_.size(); ++i)
    if (parameters_[i]->input() == input) return int32_t(i);
  return -1;
}

void FluxelNode::setTag(int64_t tag) {
  const int64_t old = tag_;
  tag_ = tag;
  // The tree gets the old tag as well, and hears nothing when the tag is unchanged. The new tag is
  // already stored when it is called.
  if (owner_ && old != tag) owner_->nodeDidChangeTag(this, old);
}

void FluxelNode::resetToDefaults() {
  for (auto& p : parameters_) p->resetToDefault();
}

// Refreshes the no-op state after an edit. A class with its own test decides alone. Otherwise the
// node is a no-op when input 0 is unconnected or, without inputs, when output 0 has no consumers;
// with neither kind of port the state stays as it was.
void FluxelNode::nodeConnectionsWereModified() {
  if (auto* test = dynamic_cast<FluxelNoopTest*>(this)) {
    // Only the state stored by the test matters here, so the passed-through input is not
    // requested.
    test->isNoopWithPassthruInputPtr(nullptr);
    return;
  }
  if (!inputPorts_.empty()) setIsNoOp(!inputPorts_[0]->isConnected());
  else if (!outputPorts_.empty()) setIsNoOp(outputPorts_[0]->connectedInputs().empty());
}

void FluxelNode::valueChangedForParameter(FluxelParameter*) {
  if (owner_) owner_->incrementRevisionID();
  // A class with a FluxelNoopTest may decide by parameter values, so a value change has to run the
  // test again.
  nodeConnectionsWereModified();
}

// Also raises the levels upstream; storeSortLevel is the form that only stores.
void FluxelNode::setSortLevel(int32_t level) {
  sortLevel_ = level;
  incrementSortLevelOfConnectedNodes();
}

// The sign is reversed from the usual comparison: level 2 against level 5 gives 1. A sort that
// uses it as its comparator therefore puts higher levels first.
int FluxelNode::compareSortLevelTo(const FluxelNode& other) const {
  if (other.sortLevel_ > sortLevel_) return 1;
  if (other.sortLevel_ < sortLevel_) return -1;
  return 0;
}

void FluxelNode::incrementSortLevelOfConnectedNodes() { FluxelGraphWalk::raiseSortLevelsUpstream(this); }

// The dictionary is created on demand. Null entries leave it absent, so auxData() still answers
// null, but an empty dictionary does create it.
void FluxelNode::copyAuxDataEntries(const foundation::Dictionary* entries) {
  if (!entries) return;
  if (!auxData_) auxData_.emplace();
  auxData_->merge(*entries);
}

void FluxelNode::setAuxDataObjectForKey(foundation::Value value, const std::string& key) {
  if (!auxData_) auxData_.emplace();
  auxData_->set(key, std::move(value));
}

const foundation::Value* FluxelNode::auxDataForKey(const std::string& key) const {
  return auxData_ ? auxData_->find(key) : nullptr;
}

// Clears the mark that the text was emitted and sets the active flag that
// canReuseVariableForOutputAtIndex reads on consumers. Without the reset,
// arbFragProgRepresentation would answer empty text from the previous generation.
void FluxelNode::beginFragProgCreation() {
  fragProgCreated_ = false;
  isActiveInFragProg_ = true;
  for (auto& p : parameters_)
    if (owner_) owner_->generateScalarFragProgVariableForParameter(p.get());
}

void FluxelNode::endFragProgCreation() {
  // Variable names belong to one generation and must not leak into the next.
  for (auto& p : parameters_) p->setFragProgVariableName(std::nullopt);
  isActiveInFragProg_ = false;
}

// A no-op is bypassed here only if its class requires buffered rendering. Other no-ops still go
// through createFragProgString, and their variable names are settled by FluxelNoopTest.
bool FluxelNode::isBypassedInProgramCreation() const {
  return isBypassed_ || (isNoOp_ && nodeClass().requiresBufferedRendering());
}

FluxelInput* FluxelNode::bypassedInput() const { return inputPorts_.empty() ? nullptr : inputPorts_[0].get(); }

std::optional<std::string> FluxelNode::arbFragProgRepresentation() {
  // Empty text means "already included", whereas none means failure. If A feeds B and C, and both
  // feed D, D collects A and B through its first input and only C through the second, giving A, B,
  // C, D.
  if (fragProgCreated_) return std::string();
  // Set before going upstream, so a cycle that returns here gets empty text instead of recursing
  // forever.
  fragProgCreated_ = true;
  if (isBypassedInProgramCreation()) {
    // A bypassed node adds no instructions of its own, only the text behind the input it passes
    // through. With nothing connected there, the result is none.
    FluxelInput* through = bypassedInput();
    FluxelNode* feeder = through ? through->connectedNode() : nullptr;
    return feeder ? feeder->arbFragProgRepresentation() : std::nullopt;
  }
  std::optional<std::string> text = std::string();
  auto append = [&](const FluxelInput* in, bool checkAutoappend) {
    FluxelNode* feeder = in ? in->connectedNode() : nullptr;
    if (!feeder || (checkAutoappend && !autoappendFragProgForInput(in))) return;
    auto upstream = feeder->arbFragProgRepresentation();  // visited even after a failure
    // Once reset, the text stays none: both branches below require it to hold a value.
    if (!upstream) text.reset();
    else if (text && text->empty()) *text = std::move(*upstream);  // no copy down a long chain
    else if (text) *text += *upstream;
  };
  for (auto& in : inputPorts_) append(in.get(), true);
  for (auto& p : parameters_) append(p->input(), true);
  // After an upstream failure the node's own instructions are not requested.
  if (!text) return std::nullopt;
  auto own = createFragProgString();
  if (!own) return std::nullopt;
  *text += *own;
  return text;
}

std::vector<FluxelNode*> FluxelNode::fragProgTextFeeders() const {
  std::vector<FluxelNode*> feeders;
  if (isBypassedInProgramCreation()) {
    if (FluxelNode* feeder = inputPorts_.empty() ? nullptr : inputPorts_[0]->connectedNode()) feeders.push_back(feeder);
    return feeders;
  }
  // Applies the same filter and order as arbFragProgRepresentation: inputs, then parameters. A
  // node that feeds two inputs appears twice.
  auto add = [&](const FluxelInput* in) {
    FluxelNode* feeder = in ? in->connectedNode() : nullptr;
    if (feeder && autoappendFragProgForInput(in)) feeders.push_back(feeder);
  };
  for (auto& in : inputPorts_) add(in.get());
  for (auto& p : parameters_) add(p->input());
  return feeders;
}

// A variable may be overwritten when fewer than two connections still read it in the current
// program. With three consumers of which one is active the answer is true; with two active it is
// false, since the second would read the overwritten value.
bool FluxelNode::canReuseVariableForOutputAtIndex(int32_t index) const {
  if (index < 0 || index >= int32_t(outputPorts_.size())) return false;
  const auto& consumers = outputPorts_[size_t(index)]->connectedInputs();
  if (consumers.size() < 2) return true;
  int count = 0;
  for (auto& in : consumers) {
    auto* node = dynamic_cast<FluxelNode*>(in->owner());
    // An owner that is not a FluxelNode cannot be asked and counts as a reader. Connections are
    // counted, so one active node connected twice counts as two.
    if (!node || node->isActiveInCurrentFragProg()) ++count;
  }
  return count < 2;
}

namespace {

// A pass-through of nothing leaves a consumer without operand: the tree's
// generation is told, and writes its grey program instead of broken text.
std::optional<std::string> noteIfMissing(FluxelTree* tree, std::optional<std::string> name) {
  // Only an absent name is reported; an empty string passes as a name.
  if (!name && tree) tree->noteMissingFragProgVariable();
  return name;
}

}  // namespace

std::optional<std::string> FluxelNode::fragProgVariableNameForOutputAtIndex(int64_t index) {
  return fragProgVariableNameForOutputAtIndexVarCanBeReused(index, nullptr);
}

// Tries, in order: the passed-through input of a bypassed node, that of a no-op, a literal for a
// constant, an input variable written in place, and a fresh variable. `reuse` is written only for
// the last two, so the caller must initialize it.
std::optional<std::string> FluxelNode::fragProgVariableNameForOutputAtIndexVarCanBeReused(int64_t index, bool* reuse) {
  FluxelOutput& out = outputAt(index);
  if (isBypassedInProgramCreation()) {
    if (inputPorts_.empty()) {
      foundation::logMessage("abnormal request: fragprogvarname for bypassed node with no inputs, shouldn't happen");
      return std::string();
    }
    FluxelInput* through = bypassedInput();
    // A class may override bypassedInput and answer null; input 0 then takes its place.
    return noteIfMissing(owner_, (through ? through : inputPorts_[0].get())->fragProgVariableName());
  }
  if (auto* test = dynamic_cast<FluxelNoopTest*>(this)) {
    FluxelInput* passthru = nullptr;
    if (test->isNoopWithPassthruInputPtr(&passthru))
      return noteIfMissing(owner_, passthru ? passthru->fragProgVariableName() : std::nullopt);
  }
  // A constant needs no variable: 0.5 is written as "0.500000" straight into the consumer's
  // instruction.
  if (cachedOutputsFloat()) return foundation::format("%f", double(cachedFloatValue()));
  // Looks for the first color input, fed by a color output, whose variable nobody else needs, so
  // that this node can write its result there instead of taking another variable.
  std::optional<std::string> inPlace;
  for (auto& in : inputPorts_) {
    if (!in->isConnected() || in->type() != kFluxelPortDataType_Color ||
        in->connectedOutput()->type() != kFluxelPortDataType_Color)
      continue;
    bool canReuse = false;
    auto name = in->fragProgVariableNameWithReusePtr(&canReuse);
    if (canReuse) {
      inPlace = std::move(name);
      break;
    }
  }
  if (reuse) *reuse = canReuseVariableForOutputAtIndex(int32_t(index));
  // The reused name is fitted to this output's type: a color drops the component, a scalar gets
  // ".x" if it has none.
  if (inPlace)
    return out.type() == kFluxelPortDataType_Color ? enforceVariableIsColor(*inPlace) : enforceVariableIsScalar(*inPlace);
  // Only a fresh variable needs the tree; the paths above also work for a node without an owner.
  FOUNDATION_ASSERT(owner_, "node has no owner (%s)", description().c_str());
  return owner_->generateFragProgVariableForOutput(&out);
}

// True only if the class flag is set, at least one input port is connected, and each connected
// input and parameter has a constant feeder. Unconnected ones are ignored. Feeders are asked
// through the cached form, so a shared one is not evaluated again within a scope.
bool FluxelNode::outputsFloat() const {
  if (!outputsFloat_) return false;
  bool anyConnected = false;
  for (auto& in : inputPorts_) {
    if (!in->isConnected()) continue;
    anyConnected = true;
    FluxelNode* feeder = in->connectedNode();
    if (!feeder || !feeder->cachedOutputsFloat()) return false;
  }
  // A connected parameter alone is not enough to make the node a constant.
  if (!anyConnected) return false;
  for (auto& p : parameters_) {
    if (!p->isConnected()) continue;
    FluxelNode* feeder = p->input()->connectedNode();
    if (!feeder || !feeder->cachedOutputsFloat()) return false;
  }
  return true;
}

namespace {

// Bits of typingState_, a known and a busy bit for each of the two answers. They share one stamp,
// so writing zero forgets both together.
enum : uint8_t {
  kOutputsFloatKnown = 1,
  kOutputsFloatBusy = 2,
  kFloatValueKnown = 4,
  kFloatValueBusy = 8,
};

}  // namespace

bool FluxelNode::cachedOutputsFloat() const {
  const uint64_t stamp = FluxelTypingScope::stampFor(this);
  // A zero stamp means no typing scope is open. One is opened around a second call, and nested
  // questions to feeders then share it.
  if (!stamp) {
    FluxelTypingScope scope;
    return cachedOutputsFloat();
  }
  // Answers from another scope are stale; both are dropped, not just the one asked for.
  if (typingStamp_ != stamp) typingStamp_ = stamp, typingState_ = 0;
  if (typingState_ & kOutputsFloatKnown) return outputsFloatAnswer_;
  if (typingState_ & kOutputsFloatBusy) return false;  // reached through a cycle: never a constant
  if (FluxelTypingScope::isDeep()) {
    FluxelTypingScope::warm(this);
    // Warming may have stored the answer already; otherwise it is computed below.
    if (typingState_ & kOutputsFloatKnown) return outputsFloatAnswer_;
  }
  FluxelTypingScope::Level level;
  // Marked busy before outputsFloat, which asks the feeders and may come back here through a
  // cycle.
  typingState_ |= kOutputsFloatBusy;
  const bool answer = outputsFloat();
  // Swaps busy for known and leaves the float value bits alone: state 6 (busy, with a known value)
  // becomes 5.
  typingState_ = uint8_t((typingState_ & ~kOutputsFloatBusy) | kOutputsFloatKnown);
  outputsFloatAnswer_ = answer;
  return answer;
}

// Follows the same steps as cachedOutputsFloat with its own pair of bits. A question that returns
// through a cycle gets 0 without storing it as this node's answer.
float FluxelNode::cachedFloatValue() const {
  const uint64_t stamp = FluxelTypingScope::stampFor(this);
  if (!stamp) {
    FluxelTypingScope scope;
    return cachedFloatValue();
  }
  if (typingStamp_ != stamp) typingStamp_ = stamp, typingState_ = 0;
  if (typingState_ & kFloatValueKnown) return floatValueAnswer_;
  if (typingState_ & kFloatValueBusy) return 0.0f;
  if (FluxelTypingScope::isDeep()) {
    FluxelTypingScope::warm(this, true);
    if (typingState_ & kFloatValueKnown) return floatValueAnswer_;
  }
  FluxelTypingScope::Level level;
  typingState_ |= kFloatValueBusy;
  const float answer = floatValue();
  typingState_ = uint8_t((typingState_ & ~kFloatValueBusy) | kFloatValueKnown);
  floatValueAnswer_ = answer;
  return answer;
}

// Unconnected inputs do not count, so a node with no connections answers true.
bool FluxelNode::hasNoColorConnections() const {
  for (FluxelInput* in : inputsIncludingParameters())
    if (in->isConnected() && in->connectedOutput()->type() == kFluxelPortDataType_Color) return false;
  return true;
}

void FluxelNode::setTypeTo(FluxelPortDataType type) {
  if (type == type_) return;
  type_ = type;
  // type_ keeps the type as given, while the ports receive the followed form of a scalar.
  setInputTypeToOutputType(type, type);
}

void FluxelNode::setInputTypeToOutputType(FluxelPortDataType inputType, FluxelPortDataType outputType) {
  if (retyping_ || outputPorts_.empty()) return;  // re-entered only through a cycle
  // Ports store the followed form. Comparing them with plain Scalar would find a difference on
  // each call and notify the consumers again for nothing.
  if (inputType == kFluxelPortDataType_Scalar) inputType = kFluxelPortDataType_FollowedScalar;
  if (outputType == kFluxelPortDataType_Scalar) outputType = kFluxelPortDataType_FollowedScalar;
  bool changed = false;
  for (auto& in : inputPorts_)
    if (in->type() != inputType) in->setType(inputType), changed = true;
  for (auto& p : parameters_) {
    FluxelInput* in = p->input();
    // An unconnected parameter input keeps its type and does not count as a change.
    if (in && in->isConnected() && in->type() != inputType) in->setType(inputType), changed = true;
  }
  // Only output 0 follows the type, and only its consumers are notified. If neither it nor an
  // input changed, the function stops here, which ends the spread through the graph.
  FluxelOutput& first = *outputPorts_[0];
  if (first.type() != outputType) first.setType(outputType);
  else if (!changed) return;
  Ref<FluxelNode> keepAlive(this);
  retyping_ = true;
  // Iterates over a copy, since a consumer reacting to the change may edit the connections.
  auto consumers = first.connectedInputs();
  for (auto& in : consumers)
    if (auto* node = dynamic_cast<FluxelNode*>(in->owner())) node->nodeConnectionsWereModified();
  retyping_ = false;
  postUIChange(true);
}

// A bypassed node answers 0. Otherwise a closure driver gives its first component, or 0 if empty,
// and a constant driver its value. A driver that is neither falls back to the parameter's own
// stored value.
double FluxelNode::getValueForFloatParamAtIndex(int64_t index) const {
  FluxelParameter* p = parameterAtIndex(index);
  if (!p) {
    foundation::logMessage("** %s: no parameter at index %lld of %s", "-[FluxelNode getValueForFloatParamAtIndex:]",
                           static_cast<long long>(index), description().c_str());
    return 0;
  }
  if (isBypassed_) return 0;
  FluxelNode* driver = p->isConnected() ? p->input()->connectedNode() : nullptr;
  if (driver) {
    if (auto* closure = dynamic_cast<FluxelClosureValueSource*>(driver); closure && closure->isClosure()) {
      foundation::Array v = closure->vectorValue();
      return v.empty() ? 0.0 : v[0].doubleValue();
    }
    if (driver->cachedOutputsFloat()) return driver->cachedFloatValue();
  }
  return p->floatValue();
}

foundation::Value FluxelNode::jsonableValueForParamAtIndex(int64_t index) const {
  FluxelParameter* p = parameterAtIndex(index);
  if (!p) {
    foundation::logMessage("** %s: no parameter at index %lld of %s", "-[FluxelNode jsonableValueForParamAtIndex:]",
                           static_cast<long long>(index), description().c_str());
    return "";
  }
  switch (p->paramType()) {
    case kFluxelParameterType_Boolean: return p->boolValue();
    case kFluxelParameterType_Enum: return p->indexOfSelectedItem();
    case kFluxelParameterType_Text: return p->stringValue();
    case kFluxelParameterType_FileSelector:
      // The cast drops const because the handler pointer is not const.
      if (auto* handler = dynamic_cast<FluxelFileSelectorHandler*>(const_cast<FluxelNode*>(this)))
        return handler->descriptionForFileSelectorParameter(p);
      return "";
    case kFluxelParameterType_RGBA: {
      FluxelRGBA c = p->rgbaValue();
      return foundation::Array{float(c.r), float(c.g), float(c.b), float(c.a)};
    }
    // Only this case goes through the driver and bypass rules; the types above read the parameter
    // directly, even on a bypassed node.
    default: return float(getValueForFloatParamAtIndex(index));
  }
}

// Builds the copy through the class descriptor, so it gets the class of the source. Owner and sort
// level are not carried over; connecting copies to each other is left to deepCopyWithMap.
Ref<FluxelNode> FluxelNode::copy() const {
  std::vector<Ref<FluxelInput>> ins;
  std::vector<Ref<FluxelOutput>> outs;
  for (auto& in : inputPorts_) ins.push_back(in->copy());
  for (auto& out : outputPorts_) outs.push_back(out->copy());
  Ref<FluxelNode> c = nodeClass().makeWithDesignatedInit({name_, nodeType_, std::move(ins), std::move(outs)});
  std::vector<Ref<FluxelParameter>> params;
  params.reserve(parameters_.size());
  for (auto& p : parameters_) params.push_back(p->copy());
  // Replaces any parameters the constructor appended, so they are not present twice.
  c->setParameters(std::move(params));
  c->centerPoint_ = centerPoint_;
  c->appearanceFlags_ = appearanceFlags_;
  c->scaleFactor_ = scaleFactor_;
  c->setBypassed(isBypassed_);
  // Overrides the no-op state left by setInitialState, without a notice.
  c->setNoOpFlag(isNoOp_);
  c->setOutputsFloat(outputsFloat_);
  c->copyAuxDataEntries(auxData());
  c->tag_ = tag_;
  // A copy is the same node: undo, render plans and hosts keep copies, so
  // the connection type and the private flags go along too.
  c->type_ = type_;
  c->privateFlags_ = privateFlags_;
  return c;
}

Ref<FluxelNode> FluxelNode::deepCopyWithMap(FluxelNodeMap* map) const {
  FOUNDATION_ASSERT(map, "can't deep copy without mapping");
  if (FluxelNode* existing = map->find(this)) return existing;
  // Depth first with an explicit stack, in the order of the recursive rule:
  // copy a node, then for each input (then parameter input) copy its feeder
  // and connect the copies.
  struct Frame {
    const FluxelNode* source;
    FluxelNode* copy;
    size_t edge;
  };
  // The map entry is made before any feeder is visited, so a shared feeder or a cycle finds the
  // existing copy. The frame holds a raw pointer, so the map must keep the copy alive.
  auto enter = [map](const FluxelNode* source) {
    Ref<FluxelNode> c = source->copy();
    map->insert(source, c);
    return Frame{source, c.get(), 0};
  };
  // Edges are numbered through the inputs and then the parameters: with 2 inputs, edge 3 is
  // parameter 1.
  auto edgeInputs = [](const FluxelNode* n, size_t e) -> FluxelInput* {
    if (e < n->inputPorts_.size()) return n->inputPorts_[e].get();
    return n->parameters_[e - n->inputPorts_.size()]->input();
  };
  std::vector<Frame> stack{enter(this)};
  // Holds the root copy by reference, as its frame is gone by the time the loop ends.
  Ref<FluxelNode> result = stack.back().copy;
  while (!stack.empty()) {
    Frame& top = stack.back();
    const size_t edges = std::min(top.source->inputPorts_.size(), top.copy->inputPorts_.size()) +
                         std::min(top.source->parameters_.size(), top.copy->parameters_.size());
    if (top.edge >= edges) {
      stack.pop_back();
      continue;
    }
    size_t e = top.edge++;
    if (e >= std::min(top.source->inputPorts_.size(), top.copy->inputPorts_.size()))
      e = e - std::min(top.source->inputPorts_.size(), top.copy->inputPorts_.size()) + top.source->inputPorts_.size();
    const FluxelInput* source = edgeInputs(top.source, e);
    FluxelInput* target = edgeInputs(top.copy, e);
    if (!source || !target || !source->isConnected() || !source->connectedOutput()->ownerNode()) continue;
    const FluxelOutput* o = source->connectedOutput();
    const FluxelNode* upstream = o->ownerNode();
    FluxelNode* upstreamCopy = map->find(upstream);
    bool fresh = !upstreamCopy;
    Frame next{};
    if (fresh) next = enter(upstream), upstreamCopy = next.copy;
    // The feeder's copy is connected before its own inputs are processed; only its ports are
    // needed. If it has fewer outputs than the index asks for, the input stays unconnected.
    if (o->index() < upstreamCopy->outputCount()) target->connectToOutput(&upstreamCopy->outputAt(o->index()));
    if (fresh) stack.push_back(next);  // `top` is not used after this point
  }
  return result;
}
