// FluxelNode, continued: what the node-graph view and the viewer's floaters
// ask of a node (index-based ports, connector notes and colours, floater
// questions passed to the UI controller), and the buffered-rendering defaults
// with the flat parameter record.
#include <cstring>

#include "engine/FluxelGraphWalk.h"
#include "engine/FluxelNode.h"
#include "engine/FluxelNodeUIController.h"
#include "platform/foundation/AssertionFailure.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"

using foundation::Ref;

// The range is checked on the signed index, before the cast to size_t would turn a negative one
// into a huge value. The index-based methods below rely on this check and do none of their own.
FluxelInput& FluxelNode::inputAt(int64_t index) const {
  FOUNDATION_ASSERT(index >= 0 && index < int64_t(inputPorts_.size()), "input index %lld out of bounds (%s)",
                    static_cast<long long>(index), description().c_str());
  return *inputPorts_[size_t(index)];
}

FluxelOutput& FluxelNode::outputAt(int64_t index) const {
  FOUNDATION_ASSERT(index >= 0 && index < int64_t(outputPorts_.size()), "output index %lld out of bounds (%s)",
                    static_cast<long long>(index), description().c_str());
  return *outputPorts_[size_t(index)];
}

FluxelParameter& FluxelNode::parameterAt(int64_t index) const {
  FOUNDATION_ASSERT(index >= 0 && index < int64_t(parameters_.size()), "parameter index %lld out of bounds (%s)",
                    static_cast<long long>(index), description().c_str());
  return *parameters_[size_t(index)];
}

const std::string& FluxelNode::nameOfOutputAtIndex(int64_t index) const { return outputAt(index).name(); }
FluxelPortDataType FluxelNode::typeOfOutputAtIndex(int64_t index) const { return outputAt(index).type(); }
const std::string& FluxelNode::nameOfInputAtIndex(int64_t index) const { return inputAt(index).name(); }
FluxelPortDataType FluxelNode::typeOfInputAtIndex(int64_t index) const { return inputAt(index).type(); }

namespace {

// Reports -1 and no node for a missing or unconnected input, so parameters without an input can be
// passed straight in. A null outputIndex means the caller does not want the index.
FluxelNode* feederOf(const FluxelInput* in, int64_t* outputIndex) {
  FluxelOutput* out = in ? in->connectedOutput() : nullptr;
  if (outputIndex) *outputIndex = out ? out->index() : -1;
  return out ? out->ownerNode() : nullptr;
}

// Without an input nothing can be connected and the answer is false. A null node passes on a null
// output, and outputIndex is then ignored; otherwise the index is checked against the feeding
// node's outputs, not this node's.
bool connect(FluxelInput* in, FluxelNode* node, int64_t outputIndex) {
  if (!in) return false;
  if (!node) return in->connectToOutput(nullptr);
  FOUNDATION_ASSERT(outputIndex >= 0 && outputIndex < node->outputCount(), "output index %lld out of bounds (%s)",
                    static_cast<long long>(outputIndex), node->description().c_str());
  return in->connectToOutput(node->outputs()[size_t(outputIndex)].get());
}

}  // namespace

FluxelNode* FluxelNode::connectedNodeForInputAtIndexOutputIndexPtr(int64_t index, int64_t* outputIndex) const {
  return feederOf(&inputAt(index), outputIndex);
}

void FluxelNode::disconnectInputAtIndex(int64_t index) { inputAt(index).disconnect(); }

bool FluxelNode::connectInputAtIndexToNodeOutputIndex(int64_t index, FluxelNode* node, int64_t outputIndex) {
  return connect(&inputAt(index), node, outputIndex);
}

bool FluxelNode::hasUpstreamConnectionToNode(const FluxelNode* node) const {
  return FluxelGraphWalk::isUpstreamOrSame(this, node);
}

// The input's name takes precedence over the parameter's own, unless there is no input or its name
// is empty.
std::string FluxelNode::nameOfParameterAtIndex(int64_t index) const {
  const FluxelParameter& p = parameterAt(index);
  if (p.input() && !p.input()->name().empty()) return p.input()->name();
  return p.name();
}

bool FluxelNode::parameterHasInputAtIndex(int64_t index) const { return parameterAt(index).input() != nullptr; }

FluxelPortDataType FluxelNode::typeOfParameterInputAtIndex(int64_t index) const {
  const FluxelInput* in = parameterAt(index).input();
  return in ? in->type() : 0;
}

FluxelNode* FluxelNode::connectedNodeForParameterAtIndexOutputIndexPtr(int64_t index, int64_t* outputIndex) const {
  return feederOf(parameterAt(index).input(), outputIndex);
}

void FluxelNode::disconnectParameterAtIndex(int64_t index) {
  if (FluxelInput* in = parameterAt(index).input()) in->disconnect();
}

// A parameter without an input answers false here, while disconnecting one is silently a no-op.
bool FluxelNode::connectParameterAtIndexToNodeOutputIndex(int64_t index, FluxelNode* node, int64_t outputIndex) {
  return connect(parameterAt(index).input(), node, outputIndex);
}

std::optional<std::string> FluxelNode::connectorNoteForInputAtIndexPositionPtr(int64_t index, double* position) const {
  const FluxelInput& in = inputAt(index);
  if (position) *position = in.connectorNotePosition();
  return in.connectorNote();
}

void FluxelNode::setConnectorNoteForInputAtIndex(std::optional<std::string> note, int64_t index) {
  inputAt(index).setConnectorNote(std::move(note));
}

void FluxelNode::setConnectorNotePositionForInputAtIndex(double position, int64_t index) {
  inputAt(index).setConnectorNotePosition(position);
}

// When a position is asked for it is written even if the parameter has no input, as 0.0, so the
// caller never reads a stale value.
std::optional<std::string> FluxelNode::connectorNoteForParameterInputAtIndexPositionPtr(int64_t index,
                                                                                        double* position) const {
  const FluxelInput* in = parameterAt(index).input();
  if (position) *position = in ? in->connectorNotePosition() : 0.0;
  return in ? in->connectorNote() : std::nullopt;
}

// A note for a parameter without an input is dropped without a message.
void FluxelNode::setConnectorNoteForParameterInputAtIndex(std::optional<std::string> note, int64_t index) {
  if (FluxelInput* in = parameterAt(index).input()) in->setConnectorNote(std::move(note));
}

void FluxelNode::setConnectorNotePositionForParameterInputAtIndex(double position, int64_t index) {
  if (FluxelInput* in = parameterAt(index).input()) in->setConnectorNotePosition(position);
}

namespace {

constexpr FluxelRGBA kColorConnector{0, 0, 0, 1}, kColorConnectorDimmed{0.3, 0.3, 0.3, 0.5};
constexpr FluxelRGBA kScalarConnector{0, 1, 1, 1}, kScalarConnectorDimmed{0, 0.5, 0.5, 0.5};

// There are just two families of colour, so callers have to reduce the port type to one yes-or-no
// question first.
FluxelRGBA connectorColor(bool colour, bool dimmed) {
  if (colour) return dimmed ? kColorConnectorDimmed : kColorConnector;
  return dimmed ? kScalarConnectorDimmed : kScalarConnector;
}

}  // namespace

// Any type other than colour is drawn as a scalar here, and likewise for inputs.
FluxelRGBA FluxelNode::customConnectorColorForOutputAtIndex(int64_t index) const {
  return connectorColor(outputAt(index).type() == kFluxelPortDataType_Color, useBypassedAppearance());
}

FluxelRGBA FluxelNode::customConnectorColorForInputAtIndex(int64_t index) const {
  return connectorColor(inputAt(index).type() == kFluxelPortDataType_Color, useBypassedAppearance());
}

// One parameter input of a non-colour type is enough; parameters without an input do not count.
bool FluxelNode::useCustomConnectorColorsForParameters() const {
  for (auto& p : parameters_)
    if (p->input() && p->input()->type() != kFluxelPortDataType_Color) return true;
  return false;
}

// The test is the reverse of the one for inputs and outputs: only the scalar type gets the scalar
// colours, so a type that is neither colour nor scalar is drawn as colour.
FluxelRGBA FluxelNode::customConnectorColorForParameterAtIndex(int64_t index) const {
  parameterAt(index);  // bounds check; every parameter connector takes the node's connection type
  return connectorColor(type_ != kFluxelPortDataType_Scalar, useBypassedAppearance());
}

FluxelSize FluxelNode::preferredImageFloaterSize() const {
  if (nodeUICtrl_)
    if (auto size = nodeUICtrl_->preferredImageFloaterSize()) return *size;
  return {};
}

// With no minimum from the controller, the preferred size serves as the minimum too, and that is a
// default FluxelSize if the controller gives neither.
FluxelSize FluxelNode::minimumImageFloaterSize() const {
  if (nodeUICtrl_)
    if (auto size = nodeUICtrl_->minimumImageFloaterSize()) return *size;
  return preferredImageFloaterSize();
}

// The controller's answer is optional: an explicit false is kept, and only a missing controller or
// answer gives true.
bool FluxelNode::imageFloaterIsResizable() const {
  if (nodeUICtrl_)
    if (auto answer = nodeUICtrl_->imageFloaterIsResizable()) return *answer;
  return true;
}

bool FluxelNode::floaterViewShouldBeEmbeddedIfWindowNotAvailable() const {
  if (nodeUICtrl_)
    if (auto answer = nodeUICtrl_->floaterViewShouldBeEmbeddedIfWindowNotAvailable()) return *answer;
  return false;
}

Ref<foundation::Object> FluxelNode::imageFloaterViewWithController(foundation::Object* floaterController) {
  if (nodeUICtrl_)
    if (auto view = nodeUICtrl_->imageFloaterViewWithController(floaterController)) return *view;
  return nullptr;
}

void FluxelNode::imageFloaterDidFinishForController(foundation::Object* floaterController) {
  if (nodeUICtrl_) nodeUICtrl_->imageFloaterDidFinishForController(floaterController);
}

// The class flag alone is not enough: a bypassed or no-op node skips buffered rendering whatever
// its class requires.
bool FluxelNode::needsBufferedRendering() const {
  return nodeClass().requiresBufferedRendering() && !isBypassed_ && !isNoOp_;
}

// Fallback for classes without their own version: it leaves the requester untouched and renders
// nothing. A class that sets requiresBufferedRendering therefore needs its own implementation.
void FluxelNode::doBufferedGPURendering(FluxelKRSurfaceRequester*) {
  foundation::logMessage("warning: -doBufferedRendering not implemented for node class %s", className().c_str());
}

void FluxelNode::doBufferedKRRendering(FluxelKRSurfaceRequester*) {
  foundation::logMessage("warning: -doBufferedKRRendering not implemented for node class %s", className().c_str());
}

// Passes the question up a chain of single-input nodes. A node with no input, several inputs or an
// unconnected one answers false, so a true can only start at a node class that answers for itself.
// The recursion relies on the connections forming no loop.
bool FluxelNode::isTimeInvariant() const {
  if (inputPorts_.size() != 1) return false;
  FluxelNode* feeder = inputPorts_[0]->connectedNode();
  return feeder && feeder->isTimeInvariant();
}

namespace {

// Writes the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01. Going
// byte by byte also allows unaligned offsets; the caller guarantees four bytes of room at the
// offset.
void putU32(foundation::Data& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
}

}  // namespace

// Layout: a 16-byte header starting with the parameter count, then per parameter a 32-byte head
// followed by its zero-terminated name. A single parameter "amount" takes 16 + 32 + 7 = 55 bytes.
// Records are not padded, so a second one would start at offset 55.
foundation::Data FluxelNode::flatDataForBufferedRenderingStruct() const {
  size_t total = 16;
  // This sum has to match the step at the end of the loop below, or the writes would run past the
  // buffer.
  for (auto& p : parameters_) total += 32 + p->name().size() + 1;
  // The zero fill is relied on: it supplies the string terminators and leaves the word at +4 as 0
  // for an unconnected parameter.
  foundation::Data out(total, 0);
  putU32(out, 0, uint32_t(parameters_.size()));
  size_t at = 16;
  uint32_t connectedBefore = 0;
  for (auto& p : parameters_) {
    const uint32_t nameLength = uint32_t(p->name().size() + 1);
    putU32(out, at, nameLength);
    if (p->isConnected()) {
      // The kind comes from the output that feeds the parameter, not from the type of its own
      // input.
      const bool colour = p->input()->connectedOutput()->type() == kFluxelPortDataType_Color;
      putU32(out, at + 4, colour ? 1 : 2);
      // Numbers the connected parameters only: for connected, unconnected, connected the values
      // are 0, none and 1.
      putU32(out, at + 8, connectedBefore++);
    } else {
      std::string text = foundation::format("%.14g", double(p->floatValue())).substr(0, 14);
      // The text has the 16 bytes from +16 up to the name. At most 14 are copied, so a terminator
      // always remains; "0.5" fills 3 and leaves 13 zeros.
      std::memcpy(&out[at + 16], text.data(), text.size());
    }
    // Copies the name without its terminator, though nameLength counts it. That extra byte also
    // keeps the offset inside the buffer when the name is empty.
    std::memcpy(&out[at + 32], p->name().data(), p->name().size());
    at += 32 + nameLength;
  }
  return out;
}

// The archiver calls this while handling a failed encode, before it rethrows, so an exception from
// here would replace the original one. Elements of none of the four types are still logged, just
// without a name.
void PrintArrayDescs(const foundation::Array& array) {
  for (size_t i = 0; i < array.size(); ++i) {
    const foundation::Value& v = array[i];
    const std::string* name = nullptr;
    if (auto* node = v.asObject<FluxelNode>()) name = &node->name();
    else if (auto* param = v.asObject<FluxelParameter>()) name = &param->name();
    else if (auto* in = v.asObject<FluxelInput>()) name = &in->name();
    else if (auto* out = v.asObject<FluxelOutput>()) name = &out->name();
    if (name) foundation::logMessage("   array object %i, name '%s': %s", int(i), name->c_str(), v.description().c_str());
    else foundation::logMessage("   array object %i: %s", int(i), v.description().c_str());
  }
}
