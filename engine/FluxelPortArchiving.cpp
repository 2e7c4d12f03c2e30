// Archiving of the ports: the keys that inputs and outputs write into an
// effect document and read back.
//
// Ports do not read their owner back: the owner (node, parameter or tree)
// sets itself when it reads its port arrays. Reading owners from the ports
// would walk from each port into the next node upstream, so that decoding
// nested as deep as the longest chain of the graph. Connections are read
// from the input side alone (an input names its one output) and are made by
// the tree once the whole graph is read (FluxelArchiveReadSession).
#include "engine/FluxelArchiveReadSession.h"
#include "engine/FluxelArchiveValues.h"
#include "engine/FluxelInput.h"
#include "engine/FluxelNode.h"
#include "engine/FluxelOutput.h"

using foundation::Object;
using foundation::Ref;
using foundation::Value;

namespace {

const char* const kInputName = "FluxelInput::name";
const char* const kInputDataType = "FluxelInput::dataType";
const char* const kInputOwnerNode = "FluxelInput::ownerNode";
const char* const kInputConnectedOutput = "FluxelInput::connectedOutput";
const char* const kInputConnectorNote = "FluxelInput::connectorNote";
const char* const kInputConnectorNotePos = "FluxelInput::connectorNotePos";

const char* const kOutputName = "FluxelOutput::name";
const char* const kOutputDataType = "FluxelOutput::dataType";
const char* const kOutputIndex = "FluxelOutput::index";
const char* const kOutputOwnerNode = "FluxelOutput::ownerNode";
const char* const kOutputConnectedInputs = "FluxelOutput::connectedInputs";

Value objectValue(Object* object) { return object ? Value(Ref<Object>(object)) : Value(); }

}  // namespace

void FluxelInput::encodeWithCoder(foundation::KeyedArchiver& coder) const {
  coder.encodeObject(Value(name_), kInputName);
  coder.encodeInt32(int32_t(type_), kInputDataType);
  coder.encodeConditionalObject(owner_, kInputOwnerNode);
  coder.encodeObject(objectValue(connectedOutput_.get()), kInputConnectedOutput);
  if (connectorNote_) {
    coder.encodeObject(Value(*connectorNote_), kInputConnectorNote);
    coder.encodeFloat(float(connectorNotePos_), kInputConnectorNotePos);
  }
}

void FluxelInput::initWithCoder(foundation::KeyedUnarchiver& coder) {
  name_ = coder.decodeStringForKey(kInputName);
  type_ = FluxelPortDataType(coder.decodeInt32ForKey(kInputDataType));
  if (Ref<FluxelOutput> output = coder.decodeObjectOfClassForKey<FluxelOutput>(kInputConnectedOutput)) {
    if (FluxelArchiveReadSession* session = FluxelArchiveReadSession::current()) {
      session->deferConnection(this, output.get());
    } else {
      restoreConnection(output.get());
    }
  }
  if (coder.containsValueForKey(kInputConnectorNote)) {
    Value note = coder.decodeObjectForKey(kInputConnectorNote);
    if (const std::string* text = note.asString()) connectorNote_ = *text;
    connectorNotePos_ = coder.decodeFloatForKey(kInputConnectorNotePos);
  }
}

void FluxelOutput::encodeWithCoder(foundation::KeyedArchiver& coder) const {
  coder.encodeObject(Value(name_), kOutputName);
  coder.encodeInt32(int32_t(type_), kOutputDataType);
  coder.encodeInt32(int32_t(index_), kOutputIndex);
  coder.encodeConditionalObject(ownerNode_, kOutputOwnerNode);
  coder.encodeObject(Value(FluxelArchiveValues::arrayOf(connectedInputs_)), kOutputConnectedInputs,
                     foundation::ArchiveClass::MutableSet);
}

void FluxelOutput::initWithCoder(foundation::KeyedUnarchiver& coder) {
  name_ = coder.decodeStringForKey(kOutputName);
  type_ = FluxelPortDataType(coder.decodeInt32ForKey(kOutputDataType));
  index_ = coder.decodeInt32ForKey(kOutputIndex);
  // The consumer set is not read: each consumer names this output itself.
}
