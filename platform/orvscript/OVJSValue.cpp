/*
 * Keeps script values reachable from C++ by storing them in one table in the heap's global stash,
 * where the garbage collector sees them, and remembering just a slot number. A handle is made from
 * the value at the top of a duktape stack; later accesses enter the interpreter, push the stored
 * value again, work on it and pop. The shared life record tells whether the heap still exists.
 * Once its interpreter pointer is null or the slot is 0, reads give empty results and writes give
 * false. Destroying a handle deletes its table entry, so the heap can collect the value.
 */
#include "platform/orvscript/OVJSValue.h"

#include <duktape.h>

#include <atomic>

#include "platform/orvscript/OVJSConversion.h"

namespace orvscript {

namespace {

// Values held by handles live in one stash object, under the handle's slot number.
constexpr const char* kValuesKey = "orvscript:values";
// Numbering starts at 1 because slot 0 marks a released handle. The counter is shared by the heaps
// of the process and atomic, since handles may be made on several threads.
std::atomic<uint64_t> gNextSlot{1};

// Leaves exactly one new value, the table, on the stack. On first use in a heap the lookup pushes
// undefined, which is popped and replaced by a new object; its duplicate is stored, because the
// put consumes what it stores.
void pushValueTable(duk_context* ctx) {
  duk_push_global_stash(ctx);
  if (!duk_get_prop_string(ctx, -1, kValuesKey)) {
    duk_pop(ctx);
    duk_push_object(ctx);
    duk_dup(ctx, -1);
    duk_put_prop_string(ctx, -3, kValuesKey);
  }
  duk_remove(ctx, -2);
}

}  // namespace

OVJSValue::OVJSValue(std::shared_ptr<OVJSHeapLife> life, uint64_t slot) : life_(std::move(life)), slot_(slot) {}

// The stack goes from [v] to [v, table] to [v, table, v]; the put consumes the duplicate and the
// pop removes the table, so the caller finds its value where it was.
foundation::Ref<OVJSValue> OVJSValue::fromStackTop(OVJSInterpreter& interpreter, duk_context* ctx) {
  uint64_t slot = gNextSlot.fetch_add(1);
  pushValueTable(ctx);
  duk_dup(ctx, -2);
  duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(slot));
  duk_pop(ctx);
  return foundation::Ref<OVJSValue>::adopt(new OVJSValue(interpreter.life(), slot));
}

// Releasing enters the heap when it still exists; after the heap's end this does nothing.
OVJSValue::~OVJSValue() { setProtected(false); }

bool OVJSValue::isAlive() const { return slot_ != 0 && life_ && life_->interpreter; }

OVJSInterpreter* OVJSValue::interpreter() const { return life_ ? life_->interpreter : nullptr; }

// Adds exactly one value in both branches, so callers can pop without asking whether the handle
// was alive.
void OVJSValue::push(duk_context* ctx) const {
  if (!isAlive()) {
    duk_push_undefined(ctx);
    return;
  }
  pushValueTable(ctx);
  duk_get_prop_index(ctx, -1, static_cast<duk_uarridx_t>(slot_));
  duk_remove(ctx, -2);
}

// Only a release has an effect: true returns at once and does not bring back a released value. The
// slot is cleared before the heap is entered, so a second release finds the handle dead and
// returns early.
void OVJSValue::setProtected(bool isProtected) {
  if (isProtected || !isAlive()) return;
  uint64_t slot = slot_;
  slot_ = 0;
  life_->interpreter->run([slot](duk_context* ctx) {
    pushValueTable(ctx);
    duk_del_prop_index(ctx, -1, static_cast<duk_uarridx_t>(slot));
    duk_pop(ctx);
  });
}

bool OVJSValue::isFunction() {
  bool answer = false;
  if (isAlive())
    life_->interpreter->run([&](duk_context* ctx) {
      push(ctx);
      answer = duk_is_function(ctx, -1);
      duk_pop(ctx);
    });
  return answer;
}

// A property that does not exist still gives a handle, one that holds undefined. The null
// reference means that the handle was dead or its value is not an object.
foundation::Ref<OVJSValue> OVJSValue::propertyForKey(const std::string& key) {
  foundation::Ref<OVJSValue> property;
  if (isAlive())
    life_->interpreter->run([&](duk_context* ctx) {
      push(ctx);
      if (!duk_is_object(ctx, -1)) return;
      duk_get_prop_lstring(ctx, -1, key.data(), key.size());
      property = fromStackTop(*life_->interpreter, ctx);
      duk_pop_2(ctx);
    });
  return property;
}

OVJSResult OVJSValue::valueForKey(const std::string& key) {
  OVJSResult result;
  if (isAlive())
    life_->interpreter->run([&](duk_context* ctx) {
      push(ctx);
      if (!duk_is_object(ctx, -1)) return;
      duk_get_prop_lstring(ctx, -1, key.data(), key.size());
      if (!duk_is_undefined(ctx, -1)) result = valueFromJS(ctx, -1);
    });
  return result;
}

// The flag is set after the put, so a dead handle or a value that is not an object answers false.
bool OVJSValue::setValueForKey(const foundation::Value& value, const std::string& key) {
  if (!isAlive()) return false;
  bool stored = false;
  life_->interpreter->run([&](duk_context* ctx) {
    push(ctx);
    if (!duk_is_object(ctx, -1)) return;
    pushValueToJS(ctx, value);
    duk_put_prop_lstring(ctx, -2, key.data(), key.size());
    stored = true;
  });
  return stored;
}

std::vector<std::string> OVJSValue::allKeys() {
  std::vector<std::string> keys;
  if (isAlive())
    life_->interpreter->run([&](duk_context* ctx) {
      push(ctx);
      if (!duk_is_object(ctx, -1)) return;
      duk_enum(ctx, -1, DUK_ENUM_OWN_PROPERTIES_ONLY);
      // With 0 as the last argument, duk_next pushes the key alone. The key must be popped before
      // the next round, since index -1 has to be the enumerator again.
      while (duk_next(ctx, -1, 0)) {
        keys.push_back(duk_safe_to_string(ctx, -1));
        duk_pop(ctx);
      }
    });
  return keys;
}

OVJSResult OVJSValue::value() {
  OVJSResult result;
  if (isAlive())
    life_->interpreter->run([&](duk_context* ctx) {
      push(ctx);
      if (!duk_is_undefined(ctx, -1)) result = valueFromJS(ctx, -1);
    });
  return result;
}

// The conversion finishes in this heap before the other one is entered, so the two entries do not
// nest. An undefined value converts to nothing and gives null.
foundation::Ref<OVJSValue> OVJSValue::copyIntoJSContext(OVJSInterpreter& other) {
  OVJSResult copied = value();
  if (!copied) return nullptr;
  // Object references of this heap mean nothing in the other one.
  if (copied->isObject()) return nullptr;
  foundation::Ref<OVJSValue> made;
  other.run([&](duk_context* ctx) {
    pushValueToJS(ctx, *copied);
    made = fromStackTop(other, ctx);
  });
  return made;
}

}  // namespace orvscript
