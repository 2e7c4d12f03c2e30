// OVJSValue: a handle to one script value, held in its heap's stash.
//
// The value stays alive while the handle is protected (the default); the
// handle answers nothing once its heap is destroyed or it was unprotected.
// Every access enters the heap (its lock, its limits).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/orvscript/OVJSInterpreter.h"

namespace orvscript {

class OVJSValue : public foundation::Object {
 public:
  // Takes the value at the top of `ctx`'s stack (leaves it there).
  static foundation::Ref<OVJSValue> fromStackTop(OVJSInterpreter& interpreter, duk_context* ctx);
  ~OVJSValue() override;
  std::string className() const override { return "OVJSValue"; }

  bool isAlive() const;
  OVJSInterpreter* interpreter() const;
  bool isFunction();
  // The property as a handle (functions and objects stay script values).
  foundation::Ref<OVJSValue> propertyForKey(const std::string& key);
  // The property converted; nothing when undefined.
  OVJSResult valueForKey(const std::string& key);
  bool setValueForKey(const foundation::Value& value, const std::string& key);
  std::vector<std::string> allKeys();
  // The value converted (deep copy of arrays and plain objects).
  OVJSResult value();
  // The value copied into another heap (plain data only; functions and
  // bridge objects of this heap do not cross).
  foundation::Ref<OVJSValue> copyIntoJSContext(OVJSInterpreter& other);
  void setProtected(bool isProtected);

  // Pushes the value on `ctx`'s stack (undefined when the handle is dead).
  // The caller is inside an entry of this value's heap.
  void push(duk_context* ctx) const;

 private:
  OVJSValue(std::shared_ptr<OVJSHeapLife> life, uint64_t slot);
  std::shared_ptr<OVJSHeapLife> life_;
  uint64_t slot_ = 0;  // 0: released
};

}  // namespace orvscript
