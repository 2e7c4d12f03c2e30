// Archiving of the node base class: the keys of ports, parameters and flags
// that every node writes into an effect document, in order, and their reading
// with the defaults of older documents. Node classes with fields of their own
// call these first and then add their keys; operator nodes upgrade older
// parameter lists after the base has read them.
#include <exception>

#include "engine/FluxelArchiveValues.h"
#include "engine/FluxelNode.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/Log.h"

using foundation::Ref;
using foundation::Value;

namespace {

const char* const kOutputPorts = "FluxelNode::outputPorts";
const char* const kInputPorts = "FluxelNode::inputPorts";
const char* const kParameters = "FluxelNode::parameters";
const char* const kName = "FluxelNode::name";
const char* const kNodeType = "FluxelNode::nodeType";
const char* const kConnectionType = "FluxelNode::connectionType";
const char* const kAppearanceFlags = "FluxelNode::appearanceFlags";
const char* const kScaleFactor = "FluxelNode::scaleFactor";
const char* const kAppearanceFlagsInt = "FluxelNode::appearanceFlagsInt";
const char* const kIsBypassed = "FluxelNode::isBypassed";
const char* const kOutputsFloat = "FluxelNode::outputsFloat";
const char* const kIsNoOp = "FluxelNode::isNoOp";
const char* const kAuxData = "FluxelNode::auxData";
const char* const kTag = "FluxelNode::tag";
const char* const kCenterPoint = "FluxelNode::centerPoint";
const char* const kOriginPoint = "FluxelNode::originPoint";

// Older readers place a node by the corner of its box, this far from its centre.
constexpr double kOriginOffsetX = 55;
constexpr double kOriginOffsetY = 22;

const char* exceptionName(const std::exception& e) {
  if (auto* coding = dynamic_cast<const foundation::CodingException*>(&e)) return coding->name().c_str();
  return "NSGenericException";
}

// Writes one port or parameter array. A failure is logged with the array's
// elements and then ends the document: a document without a node's ports
// would not read back as the effect it claims to be.
template <class T>
void encodeGuarded(foundation::KeyedArchiver& coder, const FluxelNode& node, const std::vector<Ref<T>>& objects,
                   const char* key, const char* what, foundation::ArchiveClass cls) {
  foundation::Array array = FluxelArchiveValues::arrayOf(objects);
  try {
    coder.encodeObject(Value(array), key, cls);
  } catch (const std::exception& e) {
    foundation::logMessage("*** fluxelnode -encodewithcoder (%s): %s, exception '%s', reason '%s' ***", what,
                           node.name().c_str(), exceptionName(e), e.what());
    PrintArrayDescs(array);
    throw;
  }
}

}  // namespace

std::vector<std::string> FluxelNode::archiveSuperclassNames() const {
  std::vector<std::string> names;
  for (const FluxelNodeClass* k = nodeClass().parent(); k; k = k->parent()) names.push_back(k->className());
  return names;
}

void FluxelNode::encodeWithCoder(foundation::KeyedArchiver& coder) const {
  encodeGuarded(coder, *this, outputPorts_, kOutputPorts, "outputs", foundation::ArchiveClass::Array);
  encodeGuarded(coder, *this, inputPorts_, kInputPorts, "inputs", foundation::ArchiveClass::Array);
  encodeGuarded(coder, *this, parameters_, kParameters, "params", foundation::ArchiveClass::MutableArray);
  coder.encodeObject(Value(name_), kName);
  coder.encodeInt32(int32_t(nodeType_), kNodeType);
  coder.encodeInt32(int32_t(type_), kConnectionType);
  const uint32_t flags = uint32_t(appearanceFlags_);
  coder.encodeObject(Value(int64_t(flags)), kAppearanceFlags, foundation::ArchiveClass::Number);
  coder.encodeDouble(scaleFactor_, kScaleFactor);
  coder.encodeInt32(int32_t(flags), kAppearanceFlagsInt);
  coder.encodeBool(isBypassed_, kIsBypassed);
  coder.encodeBool(outputsFloat_, kOutputsFloat);
  coder.encodeBool(isNoOp_, kIsNoOp);
  if (auxData_) coder.encodeObject(Value(*auxData_), kAuxData, foundation::ArchiveClass::MutableDictionary);
  if (tag_ > 0) coder.encodeInt32(int32_t(tag_), kTag);
  coder.encodePoint({centerPoint_.x, centerPoint_.y}, kCenterPoint);
  coder.encodePoint({centerPoint_.x - kOriginOffsetX, centerPoint_.y - kOriginOffsetY}, kOriginPoint);
}

void FluxelNode::initWithCoder(foundation::KeyedUnarchiver& coder) {
  outputPorts_ = FluxelArchiveValues::decodeObjectsOfClass<FluxelOutput>(coder, kOutputPorts);
  inputPorts_ = FluxelArchiveValues::decodeObjectsOfClass<FluxelInput>(coder, kInputPorts);
  setParameters(FluxelArchiveValues::decodeObjectsOfClass<FluxelParameter>(coder, kParameters));
  // A port's place in its node's array is its index, whatever it recorded.
  for (size_t i = 0; i < outputPorts_.size(); ++i) outputPorts_[i]->setOwnerNodeIndex(this, int64_t(i));
  for (auto& in : inputPorts_) in->setOwner(this);
  name_ = coder.decodeStringForKey(kName);
  nodeType_ = FluxelNodeType(coder.decodeInt32ForKey(kNodeType));
  type_ = coder.containsValueForKey(kConnectionType) ? FluxelPortDataType(coder.decodeInt32ForKey(kConnectionType))
                                                      : 0;
  owner_ = nullptr;  // the tree sets itself when it takes the node

  if (coder.containsValueForKey(kCenterPoint)) {
    foundation::Point p = coder.decodePointForKey(kCenterPoint);
    centerPoint_ = {p.x, p.y};
  } else {
    foundation::Point p = coder.decodePointForKey(kOriginPoint);
    centerPoint_ = {p.x + kOriginOffsetX, p.y + kOriginOffsetY};
  }
  appearanceFlags_ = uint32_t(coder.decodeInt64ForKey(kAppearanceFlags));
  scaleFactor_ = coder.containsValueForKey(kScaleFactor) ? coder.decodeDoubleForKey(kScaleFactor) : 1.0;

  // Controller and initial state as for a new node; the flags read next win.
  finishDesignatedInit();
  if (coder.containsValueForKey(kIsBypassed)) isBypassed_ = coder.decodeBoolForKey(kIsBypassed);
  if (coder.containsValueForKey(kIsNoOp)) isNoOp_ = coder.decodeBoolForKey(kIsNoOp);
  if (coder.containsValueForKey(kOutputsFloat)) outputsFloat_ = coder.decodeBoolForKey(kOutputsFloat);

  auxData_ = FluxelArchiveValues::decodePropertyListDictionary(coder, kAuxData);
  // Tags beyond 32 bits are not refused here: the tree gives such nodes fresh tags.
  tag_ = coder.decodeInt64ForKey(kTag);
}
