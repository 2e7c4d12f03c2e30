/*
 * Passes a script's trace and load requests to the owner, found by a cast at each call. A failed
 * load answers null and leaves its reason in lastError_, which the script reads as a property.
 */
#include "platform/orvkit/OVJSBridge_System.h"

#include "platform/orvkit/OVJSBridge_ByteBuffer.h"

namespace orvkit {

OVJSBridge_System::OVJSBridge_System(orvscript::OVJSInterpreter& interpreter, foundation::Object* owner)
    : OVJSBridgeObject(interpreter.jsContextRef(), owner) {}

// Null when there is no owner or it does not implement the interface, so callers test the result.
OVJSSystemBridgeOwner* OVJSBridge_System::systemOwner() const { return dynamic_cast<OVJSSystemBridgeOwner*>(owner()); }

orvscript::OVJSResult OVJSBridge_System::propertyValue(const std::string& name) {
  // An empty text stands for no error and reads as null.
  if (name == "lastError") return lastError_.empty() ? foundation::Value() : foundation::Value(lastError_);
  return std::nullopt;
}

orvscript::OVJSResult OVJSBridge_System::callFunction(const std::string& name, const foundation::Array& arguments) {
  if (name == "trace") {
    std::string text = arguments.empty() ? "undefined" : arguments[0].asString() ? arguments[0].string()
                                                                                 : arguments[0].description();
    // Without a fitting owner the text is dropped.
    if (auto* target = systemOwner()) target->jsSystemCallForBridgePrintTraceString(this, text);
    return std::nullopt;
  }
  if (name == "loadData") {
    // Cleared first, so that a load that works does not leave the reason of an earlier one behind.
    lastError_.clear();
    if (arguments.empty() || !arguments[0].isString()) {
      lastError_ = "loadData: the path must be a text";
      return foundation::Value();
    }
    OVJSSystemBridgeOwner* target = systemOwner();
    if (!target) {
      lastError_ = "loadData: no file can be loaded here";
      return foundation::Value();
    }
    foundation::Ref<foundation::Error> error;
    std::optional<foundation::Data> data =
        target->jsSystemCallForBridgeShouldLoadDataFromPathError(this, arguments[0].string(), &error);
    if (!data) {
      // An owner may refuse without giving an error, hence the general text.
      lastError_ = error ? error->localizedDescription() : "loadData: the file could not be loaded";
      return foundation::Value();
    }
    return foundation::Value(foundation::Ref<foundation::Object>(
        foundation::Ref<OVJSBridge_ByteBuffer>::adopt(new OVJSBridge_ByteBuffer(std::move(*data), jsContextRef(), nullptr))));
  }
  return std::nullopt;
}

}  // namespace orvkit
