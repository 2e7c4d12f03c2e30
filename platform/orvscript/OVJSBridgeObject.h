// OVJSBridgeObject: the base of every native object that scripts see.
//
// A subclass names its script constructor, its properties (with the ones a
// script may write) and its functions; a script read of property "name" calls
// `propertyValue("name")`, a write `setPropertyValue`, and a call of function
// "getAsset" reaches `callFunction("getAsset", arguments)`. The script object
// (made on first push, one per bridge object) holds the bridge object
// strongly; the bridge object holds its owner weakly (a plain pointer).
//
// `invalidate()` cuts both: the subclass lets go of its native object
// (`releaseNativeObject`) and every later property read or call from a script
// throws TypeError "object is no longer valid". Objects lent for one script
// call or one render run are invalidated when it ends.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/orvscript/OVJSInterpreter.h"

namespace orvscript {

class OVJSBridgeObject : public foundation::Object {
 public:
  static constexpr const char* kInvalidObjectMessage = "object is no longer valid";

  OVJSBridgeObject(duk_context* context, foundation::Object* owner);
  ~OVJSBridgeObject() override;
  std::string className() const override { return "OVJSBridgeObject"; }

  foundation::Object* owner() const { return owner_; }
  // The heap the object was made in; null once the heap is gone.
  duk_context* jsContextRef() const;
  OVJSInterpreter* interpreter() const;
  bool isValid() const { return valid_; }
  void invalidate();

  // Class operations.
  virtual std::string constructorName() const = 0;
  virtual std::vector<std::string> objectPropertyNames() const { return {}; }
  virtual bool canWriteProperty(const std::string&) const { return false; }
  virtual std::vector<std::string> objectFunctionNames() const { return {}; }

  // Reads an integer from a script argument: numbers rounded to the nearest
  // integer; false for anything else (and for non-finite numbers).
  static bool parseLongFromArg(const foundation::Value& arg, long* outValue);
  // Rounds half away from zero, as script indexes are read.
  static long roundedIndex(double value);

  // Pushes the script object (made on first need). Inside an entry of its heap.
  void push(duk_context* ctx);
  // The bridge object behind the script value at `index`, or null.
  static OVJSBridgeObject* fromJS(duk_context* ctx, int index);

 protected:
  virtual OVJSResult propertyValue(const std::string& name);
  virtual void setPropertyValue(const std::string& name, const foundation::Value& value);
  virtual OVJSResult callFunction(const std::string& name, const foundation::Array& arguments);
  // A function that needs the script values themselves (functions, holes,
  // undefined): push one result and answer true, or answer false to go the
  // converted way. Runs inside the call, arguments at 0 … top−1.
  virtual bool callFunctionWithScriptArguments(const std::string&, duk_context*) { return false; }
  // Drops the native object on invalidation.
  virtual void releaseNativeObject() {}

 private:
  friend struct OVJSBridgeTrampolines;
  std::shared_ptr<OVJSHeapLife> life_;
  foundation::Object* owner_;
  std::atomic<bool> valid_{true};
  void* scriptObject_ = nullptr;  // duktape heap pointer while the script object lives
};

}  // namespace orvscript
