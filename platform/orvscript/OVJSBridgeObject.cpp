/*
 * Exposes native objects to Duktape scripts through one script object per bridge object, whose
 * hidden "bridge" property holds the native pointer. push makes that object on first need, gives
 * it a prototype shared by constructor name and retains the bridge object until the finalizer
 * runs. A script access enters a trampoline, which finds the bridge object from `this` and the
 * member name from the running function, then calls the subclass's virtual method. Converting
 * script values can run script code, so validity is tested again after it.
 */
#include "platform/orvscript/OVJSBridgeObject.h"

#include <duktape.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "platform/orvscript/OVJSConversion.h"

namespace orvscript {

namespace {

// Hidden symbols keep these keys apart from ordinary string properties, so a script property
// called "bridge" or "name" does not collide with them.
#define ORVSCRIPT_BRIDGE_KEY DUK_HIDDEN_SYMBOL("bridge")
#define ORVSCRIPT_NAME_KEY DUK_HIDDEN_SYMBOL("name")

// The name a getter, setter or function was made for.
std::string currentFunctionName(duk_context* ctx) {
  // One native function serves many members, so the name is read from the function object, where
  // pushNamedFunction stored it.
  duk_push_current_function(ctx);
  duk_get_prop_string(ctx, -1, ORVSCRIPT_NAME_KEY);
  std::string name = duk_get_string_default(ctx, -1, "");
  duk_pop_2(ctx);
  return name;
}

// The valid bridge object that `this` stands for; throws TypeError otherwise.
OVJSBridgeObject* validThis(duk_context* ctx) {
  duk_push_this(ctx);
  OVJSBridgeObject* bridge = OVJSBridgeObject::fromJS(ctx, -1);
  duk_pop(ctx);
  // duk_type_error does not return, so the trampolines can use the result without a null test.
  if (!bridge || !bridge->isValid()) {
    (void)duk_type_error(ctx, "%s", OVJSBridgeObject::kInvalidObjectMessage);
    return nullptr;
  }
  return bridge;
}

void pushNamedFunction(duk_context* ctx, duk_c_function function, duk_idx_t nargs, const std::string& name) {
  duk_push_c_function(ctx, function, nargs);
  duk_push_lstring(ctx, name.data(), name.size());
  duk_put_prop_string(ctx, -2, ORVSCRIPT_NAME_KEY);
}

duk_ret_t finalizeScriptObject(duk_context* ctx);

}  // namespace

// Native functions that reach a bridge object's protected operations. A C++
// exception from bridge code becomes a script TypeError with its message.
struct OVJSBridgeTrampolines {
  template <class Work>
  static duk_ret_t guarded(duk_context* ctx, Work work) {
    // The message is copied out so that the script error is raised after the handler has ended and
    // the exception object is gone.
    std::string failure;
    try {
      return work();
    } catch (const std::exception& e) {
      failure = e.what();
      if (failure.empty()) failure = "native call failed";
    }
    return duk_type_error(ctx, "%s", failure.c_str());
  }
  static duk_ret_t getter(duk_context* ctx) {
    OVJSBridgeObject* bridge = validThis(ctx);
    // Keeps the bridge object alive through the call, even if the script object's own reference is
    // dropped meanwhile.
    foundation::Ref<OVJSBridgeObject> keep(bridge);
    std::string name = currentFunctionName(ctx);
    return guarded(ctx, [&] {
      pushResultToJS(ctx, bridge->propertyValue(name));
      return 1;
    });
  }
  static duk_ret_t setter(duk_context* ctx) {
    OVJSBridgeObject* bridge = validThis(ctx);
    foundation::Ref<OVJSBridgeObject> keep(bridge);
    std::string name = currentFunctionName(ctx);
    // A write to a read-only property is dropped silently, before its value is converted.
    if (!bridge->canWriteProperty(name)) return 0;
    foundation::Value value = valueFromJS(ctx, 0);
    // Converting the value may have run script code that invalidated the object, so the test in
    // validThis no longer counts.
    if (!bridge->isValid()) return duk_type_error(ctx, "%s", OVJSBridgeObject::kInvalidObjectMessage);
    return guarded(ctx, [&] {
      bridge->setPropertyValue(name, value);
      return 0;
    });
  }
  static duk_ret_t function(duk_context* ctx) {
    OVJSBridgeObject* bridge = validThis(ctx);
    foundation::Ref<OVJSBridgeObject> keep(bridge);
    std::string name = currentFunctionName(ctx);
    return guarded(ctx, [&] {
      if (bridge->callFunctionWithScriptArguments(name, ctx)) return 1;
      foundation::Array arguments = argumentsFromJS(ctx);
      // The conversion may run script getters; the object may be gone after them.
      if (!bridge->isValid()) return duk_type_error(ctx, "%s", OVJSBridgeObject::kInvalidObjectMessage);
      pushResultToJS(ctx, bridge->callFunction(name, arguments));
      return 1;
    });
  }
  // Sits in this struct because the struct is the friend; the finalizer itself cannot reach
  // scriptObject_.
  static void forget(OVJSBridgeObject* bridge) { bridge->scriptObject_ = nullptr; }
};

namespace {

duk_ret_t finalizeScriptObject(duk_context* ctx) {
  if (!duk_get_prop_string(ctx, 0, ORVSCRIPT_BRIDGE_KEY)) return 0;
  auto* bridge = static_cast<OVJSBridgeObject*>(duk_get_pointer(ctx, -1));
  duk_pop(ctx);
  if (!bridge) return 0;
  // The stored pointer is cleared before the release, so a second finalizer run or a later fromJS
  // finds null instead of a freed object. forget must also come first, since release may destroy
  // the bridge object.
  duk_push_pointer(ctx, nullptr);
  duk_put_prop_string(ctx, 0, ORVSCRIPT_BRIDGE_KEY);
  OVJSBridgeTrampolines::forget(bridge);
  bridge->release();
  return 0;
}

// The shared prototype of a class's script objects: accessors for its
// properties and its functions, made once per heap.
void pushPrototype(duk_context* ctx, const OVJSBridgeObject& bridge) {
  // The first object pushed under a constructor name fixes the prototype, and the member lists of
  // later ones are not read. Classes therefore need distinct constructor names, and the lists must
  // not differ between instances.
  std::string key = "orvscript:prototype:" + bridge.constructorName();
  duk_push_global_stash(ctx);
  if (duk_get_prop_lstring(ctx, -1, key.data(), key.size())) {
    duk_remove(ctx, -2);
    return;
  }
  duk_pop_2(ctx);
  duk_idx_t prototype = duk_push_object(ctx);
  for (const std::string& name : bridge.objectPropertyNames()) {
    duk_push_lstring(ctx, name.data(), name.size());
    pushNamedFunction(ctx, OVJSBridgeTrampolines::getter, 0, name);
    pushNamedFunction(ctx, OVJSBridgeTrampolines::setter, 1, name);
    duk_def_prop(ctx, prototype,
                 DUK_DEFPROP_HAVE_GETTER | DUK_DEFPROP_HAVE_SETTER | DUK_DEFPROP_SET_ENUMERABLE |
                     DUK_DEFPROP_CLEAR_CONFIGURABLE);
  }
  for (const std::string& name : bridge.objectFunctionNames()) {
    duk_push_lstring(ctx, name.data(), name.size());
    pushNamedFunction(ctx, OVJSBridgeTrampolines::function, DUK_VARARGS, name);
    // With no enumerable flag given, functions stay out of for-in loops, unlike the accessors
    // above.
    duk_def_prop(ctx, prototype,
                 DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_CLEAR_WRITABLE | DUK_DEFPROP_CLEAR_CONFIGURABLE);
  }
  duk_push_string(ctx, "toString");
  // The name stored here is the constructor's, so a class called "Layer" prints as "[object
  // Layer]".
  pushNamedFunction(ctx, [](duk_context* c) -> duk_ret_t {
    duk_push_string(c, ("[object " + currentFunctionName(c) + "]").c_str());
    return 1;
  }, 0, bridge.constructorName());
  duk_def_prop(ctx, prototype, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_CLEAR_WRITABLE | DUK_DEFPROP_CLEAR_CONFIGURABLE);
  duk_push_global_stash(ctx);
  // The stash takes the duplicate, which leaves the prototype itself on top of the stack for the
  // caller.
  duk_dup(ctx, prototype);
  duk_put_prop_lstring(ctx, -2, key.data(), key.size());
  duk_pop(ctx);
}

}  // namespace

OVJSBridgeObject::OVJSBridgeObject(duk_context* context, foundation::Object* owner) : owner_(owner) {
  if (OVJSInterpreter* interpreter = OVJSInterpreter::OVJSInterpreterFromJSContextRef(context))
    life_ = interpreter->life();
}

OVJSBridgeObject::~OVJSBridgeObject() = default;

duk_context* OVJSBridgeObject::jsContextRef() const {
  OVJSInterpreter* here = interpreter();
  return here ? here->jsContextRef() : nullptr;
}

OVJSInterpreter* OVJSBridgeObject::interpreter() const { return life_ ? life_->interpreter : nullptr; }

void OVJSBridgeObject::invalidate() {
  // The exchange lets one call do the teardown; repeated calls return here. The object already
  // counts as invalid while releaseNativeObject runs.
  if (!valid_.exchange(false)) return;
  owner_ = nullptr;
  releaseNativeObject();
}

bool OVJSBridgeObject::parseLongFromArg(const foundation::Value& arg, long* outValue) {
  if (!arg.isInteger() && !arg.isReal()) return false;
  double number = arg.doubleValue();
  // The bound lies just below 2^63, about 9.22e18, so rounding cannot overflow a 64-bit long. In
  // range, 2.5 gives 3 and -2.5 gives -3.
  if (!std::isfinite(number) || number >= 9.2e18 || number <= -9.2e18) return false;
  if (outValue) *outValue = roundedIndex(number);
  return true;
}

// Clamps where parseLongFromArg refuses: 1e19 gives the largest long, while NaN and both
// infinities give the smallest.
long OVJSBridgeObject::roundedIndex(double value) {
  if (!std::isfinite(value)) return std::numeric_limits<long>::min();
  if (value >= 9.2e18) return std::numeric_limits<long>::max();
  if (value <= -9.2e18) return std::numeric_limits<long>::min();
  return std::lround(value);
}

void OVJSBridgeObject::push(duk_context* ctx) {
  // A script object belongs to one heap, so a push into another heap, or after its own is gone,
  // yields undefined.
  if (!interpreter() || OVJSInterpreter::OVJSInterpreterFromJSContextRef(ctx) != interpreter()) {
    duk_push_undefined(ctx);
    return;
  }
  if (scriptObject_) {
    duk_push_heapptr(ctx, scriptObject_);
    return;
  }
  duk_idx_t object = duk_push_object(ctx);
  pushPrototype(ctx, *this);
  duk_set_prototype(ctx, object);
  // Until the pointer is stored below, the finalizer finds no "bridge" key and releases nothing,
  // so a failure before that point leaves the reference count alone.
  duk_push_c_function(ctx, finalizeScriptObject, 1);
  duk_set_finalizer(ctx, object);
  duk_push_pointer(ctx, this);
  duk_put_prop_string(ctx, object, ORVSCRIPT_BRIDGE_KEY);
  retain();  // released by the finalizer
  // This raw pointer does not keep the script object alive; the finalizer resets it, and the next
  // push then makes a new object.
  scriptObject_ = duk_get_heapptr(ctx, object);
}

// An invalidated object is still returned, without a new reference, so a caller that needs a live
// one must test isValid as validThis does.
OVJSBridgeObject* OVJSBridgeObject::fromJS(duk_context* ctx, int index) {
  if (!duk_is_object(ctx, index)) return nullptr;
  if (!duk_get_prop_string(ctx, index, ORVSCRIPT_BRIDGE_KEY)) {
    duk_pop(ctx);
    return nullptr;
  }
  auto* bridge = static_cast<OVJSBridgeObject*>(duk_get_pointer(ctx, -1));
  duk_pop(ctx);
  return bridge;
}

OVJSResult OVJSBridgeObject::propertyValue(const std::string&) { return std::nullopt; }

void OVJSBridgeObject::setPropertyValue(const std::string&, const foundation::Value&) {}

OVJSResult OVJSBridgeObject::callFunction(const std::string&, const foundation::Array&) { return std::nullopt; }

}  // namespace orvscript
