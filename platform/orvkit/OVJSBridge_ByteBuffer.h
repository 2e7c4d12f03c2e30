// OVJSBridge_ByteBuffer: bytes handed to a script (a data asset, a loaded file).
//
// Script API: length, byteAt(i) (0-based, undefined outside), text (UTF-8,
// invalid bytes read as U+FFFD). Scripts cannot make one.
#pragma once

#include "platform/foundation/Value.h"
#include "platform/orvscript/OVJSBridgeObject.h"

namespace orvkit {

class OVJSBridge_ByteBuffer : public orvscript::OVJSBridgeObject {
 public:
  OVJSBridge_ByteBuffer(foundation::Data data, duk_context* context, foundation::Object* owner);
  std::string className() const override { return "OVJSBridge_ByteBuffer"; }
  std::string constructorName() const override { return "ByteBuffer"; }
  std::vector<std::string> objectPropertyNames() const override { return {"length", "text"}; }
  std::vector<std::string> objectFunctionNames() const override { return {"byteAt"}; }
  const foundation::Data& data() const { return data_; }

  // The bytes as UTF-8 text, each invalid byte read as U+FFFD.
  static std::string textFromBytes(const foundation::Data& bytes);
  static orvscript::OVJSBridgeClass bridgeClass();

 protected:
  orvscript::OVJSResult propertyValue(const std::string& name) override;
  orvscript::OVJSResult callFunction(const std::string& name, const foundation::Array& arguments) override;
  void releaseNativeObject() override { foundation::Data().swap(data_); }

 private:
  foundation::Data data_;
};

}  // namespace orvkit
