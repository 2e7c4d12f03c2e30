// OVJSBridge_System: the global `sys` of a sandbox.
//
// sys.trace(value) hands the value's text to the owner; sys.loadData(path)
// asks the owner for the bytes of a file and answers a ByteBuffer, or null
// with the reason in sys.lastError. The owner decides what a path may reach;
// the bridge itself touches no file.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/orvscript/OVJSBridgeObject.h"

namespace orvkit {

class OVJSBridge_System;

// What the owner of a `sys` object answers.
class OVJSSystemBridgeOwner {
 public:
  virtual ~OVJSSystemBridgeOwner() = default;
  virtual void jsSystemCallForBridgePrintTraceString(OVJSBridge_System* bridge, const std::string& text) = 0;
  virtual std::optional<foundation::Data> jsSystemCallForBridgeShouldLoadDataFromPathError(
      OVJSBridge_System* bridge, const std::string& path, foundation::Ref<foundation::Error>* outError) = 0;
};

class OVJSBridge_System : public orvscript::OVJSBridgeObject {
 public:
  // `owner` must also be an OVJSSystemBridgeOwner to receive the calls.
  OVJSBridge_System(orvscript::OVJSInterpreter& interpreter, foundation::Object* owner);
  std::string className() const override { return "OVJSBridge_System"; }
  std::string constructorName() const override { return "System"; }
  std::vector<std::string> objectPropertyNames() const override { return {"lastError"}; }
  std::vector<std::string> objectFunctionNames() const override { return {"trace", "loadData"}; }

 protected:
  orvscript::OVJSResult propertyValue(const std::string& name) override;
  orvscript::OVJSResult callFunction(const std::string& name, const foundation::Array& arguments) override;

 private:
  OVJSSystemBridgeOwner* systemOwner() const;
  std::string lastError_;
};

}  // namespace orvkit
