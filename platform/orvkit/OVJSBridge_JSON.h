// OVJSBridge_JSON: the global `JSON` of a sandbox.
//
// It takes the place of the built-in object (so the global can be made
// read-only and kept from deletion) and forwards parse and stringify, with
// all their arguments, to the built-in functions: ES5 semantics, revivers,
// replacers and indents included. Make it inside an entry of its heap or
// before any script ran (it keeps the built-in functions when first pushed).
#pragma once

#include "platform/orvscript/OVJSBridgeObject.h"

namespace orvkit {

class OVJSBridge_JSON : public orvscript::OVJSBridgeObject {
 public:
  OVJSBridge_JSON(orvscript::OVJSInterpreter& interpreter, foundation::Object* owner);
  std::string className() const override { return "OVJSBridge_JSON"; }
  std::string constructorName() const override { return "JSON"; }
  std::vector<std::string> objectFunctionNames() const override { return {"parse", "stringify"}; }

 protected:
  bool callFunctionWithScriptArguments(const std::string& name, duk_context* ctx) override;
};

}  // namespace orvkit
