/*
 * Copies values between a duktape stack and foundation values, recursively in both directions.
 * Reading passes a Walk down the recursion, which bounds depth, total count and cycles; writing
 * passes only a depth and leaves exactly one new value on the stack, whichever branch runs.
 * Functions and bridge objects cross as references instead of copies, and go back only into the
 * heap they belong to.
 */
#include "platform/orvscript/OVJSConversion.h"

#include <duktape.h>

#include <cmath>
#include <cstring>

#include "platform/orvscript/OVJSBridgeObject.h"
#include "platform/orvscript/OVJSValue.h"

namespace orvscript {

namespace {

// The objects on the path being converted (cycles end in null) and how many
// more values one conversion may make (shared sub-objects are copied each time).
struct Walk {
  // Its length doubles as the nesting depth. Only arrays and plain objects are added, so scalars,
  // buffers and functions never deepen it.
  std::vector<void*> path;
  size_t budget = kMaximumConvertedValues;
};

// Leaves the stack height unchanged. Containers cost budget as well as their contents: [1, 2] uses
// three units.
foundation::Value convert(duk_context* ctx, duk_idx_t index, Walk& walk) {
  if (walk.budget == 0) return foundation::Value();
  --walk.budget;
  int depth = static_cast<int>(walk.path.size());
  // A relative index such as -1 would name another slot once the code below pushes something; the
  // absolute form stays valid.
  index = duk_normalize_index(ctx, index);
  switch (duk_get_type(ctx, index)) {
    case DUK_TYPE_BOOLEAN:
      return foundation::Value(bool(duk_get_boolean(ctx, index)));
    case DUK_TYPE_NUMBER:
      return foundation::Value(double(duk_get_number(ctx, index)));
    case DUK_TYPE_STRING: {
      duk_size_t length = 0;
      const char* text = duk_get_lstring(ctx, index, &length);
      return foundation::Value(std::string(text, length));
    }
    case DUK_TYPE_BUFFER:
    case DUK_TYPE_OBJECT:
      break;
    default:
      return foundation::Value();
  }
  if (OVJSBridgeObject* bridge = OVJSBridgeObject::fromJS(ctx, index))
    return foundation::Value(foundation::Ref<foundation::Object>(bridge));
  // Must come before the generic object branch, which would otherwise list a typed array's
  // elements as dictionary keys.
  if (duk_is_buffer_data(ctx, index)) {
    duk_size_t size = 0;
    auto* bytes = static_cast<const uint8_t*>(duk_get_buffer_data(ctx, index, &size));
    return foundation::Value(foundation::Data(bytes, bytes + size));
  }
  OVJSInterpreter* interpreter = OVJSInterpreter::OVJSInterpreterFromJSContextRef(ctx);
  // Scalars, bridge objects and buffers have returned by now, so they convert at any depth. The
  // outermost container has depth 0: 64 nested containers convert and the 65th becomes null.
  if (depth >= kMaximumConversionDepth) return foundation::Value();
  if (duk_is_function(ctx, index)) {
    duk_dup(ctx, index);
    foundation::Ref<OVJSValue> handle = OVJSValue::fromStackTop(*interpreter, ctx);
    duk_pop(ctx);
    return foundation::Value(foundation::Ref<foundation::Object>(handle));
  }
  void* self = duk_get_heapptr(ctx, index);
  for (void* seen : walk.path)
    if (seen == self) return foundation::Value();
  walk.path.push_back(self);
  // Runs on every return below, so the path holds ancestors only. In {a: s, b: s} the second s is
  // therefore not mistaken for a cycle.
  struct PathPop {
    Walk& walk;
    ~PathPop() { walk.path.pop_back(); }
  } pathPop{walk};
  duk_require_stack(ctx, 4);
  if (duk_is_array(ctx, index)) {
    foundation::Array items;
    duk_size_t length = duk_get_length(ctx, index);
    // A hole reads as undefined and becomes null, so later elements keep their positions.
    for (duk_size_t i = 0; i < length; ++i) {
      duk_get_prop_index(ctx, index, static_cast<duk_uarridx_t>(i));
      items.push_back(convert(ctx, -1, walk));
      duk_pop(ctx);
    }
    return foundation::Value(std::move(items));
  }
  foundation::Dictionary entries;
  duk_enum(ctx, index, DUK_ENUM_OWN_PROPERTIES_ONLY);
  // Each round pushes a key and its value, and both must be popped before the next one. The final
  // call pushes nothing, which leaves just the enumerator to pop. Fetching a value can run a
  // script getter.
  while (duk_next(ctx, -1, 1)) {
    std::string key = duk_safe_to_string(ctx, -2);
    entries.set(key, convert(ctx, -1, walk));
    duk_pop_2(ctx);
  }
  duk_pop(ctx);
  return foundation::Value(std::move(entries));
}

void push(duk_context* ctx, const foundation::Value& value, int depth) {
  using Type = foundation::Value::Type;
  duk_require_stack(ctx, 4);
  switch (value.type()) {
    case Type::Null:
      duk_push_null(ctx);
      return;
    case Type::Boolean:
      duk_push_boolean(ctx, value.boolValue());
      return;
    // Script numbers are doubles, so an integer beyond 2^53 may be rounded.
    case Type::Integer:
    case Type::Real:
      duk_push_number(ctx, value.doubleValue());
      return;
    // Crosses as a plain number of seconds; reading it back gives a number, not a date.
    case Type::Date:
      duk_push_number(ctx, value.date().secondsSinceReferenceDate);
      return;
    case Type::String:
      duk_push_lstring(ctx, value.string().data(), value.string().size());
      return;
    case Type::Data: {
      const foundation::Data& bytes = value.data();
      void* buffer = duk_push_fixed_buffer(ctx, bytes.size());
      if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
      // The view keeps the plain buffer alive, so the buffer can be removed from under it and one
      // value remains.
      duk_push_buffer_object(ctx, -1, 0, bytes.size(), DUK_BUFOBJ_UINT8ARRAY);
      duk_remove(ctx, -2);
      return;
    }
    case Type::Array: {
      if (depth >= kMaximumConversionDepth) {
        duk_push_null(ctx);
        return;
      }
      duk_idx_t array = duk_push_array(ctx);
      duk_uarridx_t i = 0;
      for (const foundation::Value& item : value.array()) {
        // The nested push leaves the item on top and duk_put_prop_index pops it, so the stack is
        // level after each element.
        push(ctx, item, depth + 1);
        duk_put_prop_index(ctx, array, i++);
      }
      return;
    }
    case Type::Dictionary: {
      if (depth >= kMaximumConversionDepth) {
        duk_push_null(ctx);
        return;
      }
      duk_idx_t object = duk_push_object(ctx);
      for (const auto& [key, item] : value.dictionary()) {
        push(ctx, item, depth + 1);
        duk_put_prop_lstring(ctx, object, key.data(), key.size());
      }
      return;
    }
    case Type::Object: {
      // A value of one heap must not be put on the stack of another, hence the owner test for both
      // kinds of reference.
      OVJSInterpreter* here = OVJSInterpreter::OVJSInterpreterFromJSContextRef(ctx);
      if (auto* bridge = value.asObject<OVJSBridgeObject>(); bridge && bridge->interpreter() == here) {
        bridge->push(ctx);
        return;
      }
      if (auto* handle = value.asObject<OVJSValue>(); handle && handle->interpreter() == here) {
        handle->push(ctx);
        return;
      }
      duk_push_undefined(ctx);
      return;
    }
  }
  duk_push_undefined(ctx);
}

}  // namespace

foundation::Value valueFromJS(duk_context* ctx, int index) {
  Walk walk;
  return convert(ctx, index, walk);
}

bool isUndefinedJS(duk_context* ctx, int index) { return duk_is_undefined(ctx, index); }

void pushValueToJS(duk_context* ctx, const foundation::Value& value) { push(ctx, value, 0); }

// An empty result becomes undefined, while a result that holds a null value becomes null.
void pushResultToJS(duk_context* ctx, const OVJSResult& result) {
  if (result)
    push(ctx, *result, 0);
  else
    duk_push_undefined(ctx);
}

foundation::Array argumentsFromJS(duk_context* ctx) {
  foundation::Array arguments;
  duk_idx_t count = duk_get_top(ctx);
  // One Walk serves all arguments, so they share a single budget. The path is empty again after
  // each one.
  Walk walk;
  for (duk_idx_t i = 0; i < count; ++i) arguments.push_back(convert(ctx, i, walk));
  return arguments;
}

}  // namespace orvscript
