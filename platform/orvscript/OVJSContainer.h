// OVJSContainer: the script sandbox of one node.
//
// One heap (OVJSInterpreter) with a constructed `this` and one compiled
// function per script key. A key's text is the body of a function with the
// key's argument names; the header is written on the body's first line, so
// line n of the body is line n of what the heap compiles and error lines
// point into the text the user wrote. Functions run with `this` bound to the
// constructed object. The last compile or run error is kept for popLastError:
// an Error in "CascorErrorDomain" with code 139100 whose user info holds, under
// OVJSKitErrorObjectKey, {"line", "name", "message"}; a run stopped by a limit
// also says "limit": "time" or "memory" there and at the top of the user info.
//
// Every entry holds the heap's recursive mutex: separate containers never
// share a lock, one container entered from two threads serializes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/orvscript/OVJSInterpreter.h"
#include "platform/orvscript/OVJSValue.h"

namespace orvscript {

extern const char* const OVJSKitErrorObjectKey;  // "OVJSKitErrorObject"
constexpr int64_t kOVJSErrorCode = 139100;

class OVJSContainer : public foundation::Object {
 public:
  explicit OVJSContainer(std::string name);
  ~OVJSContainer() override;
  std::string className() const override { return "OVJSContainer"; }

  const std::string& name() const { return name_; }
  OVJSInterpreter& interpreter() { return *interpreter_; }
  duk_context* jsContextRef() const { return interpreter_->jsContextRef(); }

  // Forgets every compiled function, the constructor and `this`.
  void removeAllScripts();
  // Compiles the body of the constructor of `this`; false (error kept) when it does not compile.
  bool setConstructorScript(const std::string& text);
  // Runs the constructor with `new`; false (error kept) when there is none or it throws.
  bool construct();
  foundation::Ref<OVJSValue> jsConstructedThis();
  // Compiles `text` as the body of a function with those argument names.
  bool setScriptForKeyParameterNames(const std::string& text, const std::string& key,
                                     const std::vector<std::string>& parameterNames);
  bool hasScriptForKey(const std::string& key);
  // Runs the key's function on `this` (the global object when there is none).
  bool executeScriptForKeyWithParametersResultPtr(const std::string& key, const foundation::Array& parameters,
                                                  foundation::Value* result);
  // Calls `function` (a function handle of this heap) on `this`.
  bool callFunctionOnJSThisWithParametersResultPtr(const OVJSValue& function, const foundation::Array& parameters,
                                                   foundation::Value* result);
  // The last error, once; null when none.
  foundation::Ref<foundation::Error> popLastError();

 private:
  bool compileFunction(const std::string& body, const std::vector<std::string>& parameterNames,
                       const std::string& slotKey, const std::string& fileName);
  bool callStored(const std::function<void(duk_context*)>& pushFunction, const foundation::Array& parameters,
                  foundation::Value* result);
  void keepError(const OVJSRunError& error);

  std::string name_;
  std::unique_ptr<OVJSInterpreter> interpreter_;
  foundation::Ref<foundation::Error> lastError_;
};

}  // namespace orvscript
