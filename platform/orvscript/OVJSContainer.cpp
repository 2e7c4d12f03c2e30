/*
 * Compiles script text into functions kept in the heap's global stash and runs them with a
 * constructed object as `this`. The stash holds a function table, with one slot per script key and
 * one for the constructor, and the constructed object beside it. The usual order is
 * setConstructorScript, construct, then the keyed scripts; without a constructed object they run
 * on the global object. Heap work goes through interpreter_->run, and a failure to compile,
 * construct or call becomes an Error kept until popLastError takes it.
 */
#include "platform/orvscript/OVJSContainer.h"

#include <duktape.h>

#include <cmath>
#include <cstdlib>

#include "platform/orvscript/OVJSConversion.h"

namespace orvscript {

const char* const OVJSKitErrorObjectKey = "OVJSKitErrorObject";

namespace {

// The function table and `this` sit directly in the stash, while the constructor is stored inside
// the function table. Script keys get the prefix "key:" there, so no key can collide with the
// constructor's slot.
constexpr const char* kFunctionsKey = "orvscript:functions";
constexpr const char* kConstructorKey = "orvscript:constructor";
constexpr const char* kThisKey = "orvscript:this";

// Argument names are pasted into source text, so anything that could alter the function header is
// refused: "a1" passes, "1a" and "a-b" fail. Reserved words pass here and are left to the
// compiler.
bool isIdentifier(const std::string& name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

// Pushes the stash object under `key`, made when absent.
void pushStashTable(duk_context* ctx, const char* key) {
  duk_push_global_stash(ctx);
  // A miss still pushes undefined, which is popped before the new table is made. The duplicate
  // goes into the stash, at -3 below the two table references, and one table stays for the caller.
  if (!duk_get_prop_string(ctx, -1, key)) {
    duk_pop(ctx);
    duk_push_object(ctx);
    duk_dup(ctx, -1);
    duk_put_prop_string(ctx, -3, key);
  }
  duk_remove(ctx, -2);
}

// A syntax error's line, from duktape's "(line N)" when the object has none.
int64_t lineFromMessage(const std::string& message) {
  size_t at = message.rfind("(line ");
  if (at == std::string::npos) return 0;
  return std::atoll(message.c_str() + at + 6);
}

}  // namespace

OVJSContainer::OVJSContainer(std::string name)
    : name_(std::move(name)), interpreter_(std::make_unique<OVJSInterpreter>()) {}

OVJSContainer::~OVJSContainer() = default;

void OVJSContainer::removeAllScripts() {
  interpreter_->run([](duk_context* ctx) {
    duk_push_global_stash(ctx);
    // Dropping the function table removes the keyed functions and the constructor together;
    // pushStashTable makes a new one at the next use.
    for (const char* key : {kFunctionsKey, kConstructorKey, kThisKey}) duk_del_prop_string(ctx, -1, key);
    duk_pop(ctx);
  });
}

bool OVJSContainer::compileFunction(const std::string& body, const std::vector<std::string>& parameterNames,
                                    const std::string& slotKey, const std::string& fileName) {
  // Names a and b with the body "return a;" give "function (a, b) {return a;", a line break and
  // "}". Without that break, a body ending in a // comment would swallow the closing brace.
  std::string source = "function (";
  for (size_t i = 0; i < parameterNames.size(); ++i) {
    if (!isIdentifier(parameterNames[i])) {
      OVJSRunError error;
      error.name = "SyntaxError";
      error.message = "invalid argument name '" + parameterNames[i] + "'";
      keepError(error);
      return false;
    }
    if (i) source += ", ";
    source += parameterNames[i];
  }
  // No line break after the header: line n of the body is line n of the source.
  source += ") {" + body + "\n}";
  OVJSRunError error;
  bool ok = interpreter_->run(
      [&](duk_context* ctx) {
        duk_push_lstring(ctx, fileName.data(), fileName.size());
        // Compiling takes the file name off the stack and leaves the function. A syntax error
        // leaves the run here, before the slot is written, so a function compiled earlier for the
        // same slot stays in use.
        duk_compile_lstring_filename(ctx, DUK_COMPILE_FUNCTION, source.data(), source.size());
        pushStashTable(ctx, kFunctionsKey);
        duk_swap_top(ctx, -2);
        duk_put_prop_lstring(ctx, -2, slotKey.data(), slotKey.size());
        duk_pop(ctx);
      },
      &error);
  if (!ok) {
    if (error.line == 0) error.line = lineFromMessage(error.message);
    keepError(error);
  }
  return ok;
}

bool OVJSContainer::setConstructorScript(const std::string& text) {
  // The old `this` goes before compiling, so it is lost even if the new text fails. Until
  // construct succeeds, scripts run on the global object.
  interpreter_->run([](duk_context* ctx) {
    duk_push_global_stash(ctx);
    duk_del_prop_string(ctx, -1, kThisKey);
    duk_pop(ctx);
  });
  return compileFunction(text, {}, kConstructorKey, name_ + ":__constructor");
}

bool OVJSContainer::construct() {
  OVJSRunError error;
  bool haveConstructor = false;
  bool ok = interpreter_->run(
      [&](duk_context* ctx) {
        duk_push_global_stash(ctx);
        // Removed first so that a throwing constructor does not leave the previous object behind
        // as `this`.
        duk_del_prop_string(ctx, -1, kThisKey);
        pushStashTable(ctx, kFunctionsKey);
        // With no constructor stored the run itself succeeds; haveConstructor staying false makes
        // the result false.
        if (!duk_get_prop_string(ctx, -1, kConstructorKey)) return;
        haveConstructor = true;
        // duk_new replaces the constructor with the new object, leaving stash, table and object on
        // the stack, so -3 is the stash.
        duk_new(ctx, 0);
        duk_put_prop_string(ctx, -3, kThisKey);
      },
      &error);
  if (!ok) keepError(error);
  return ok && haveConstructor;
}

foundation::Ref<OVJSValue> OVJSContainer::jsConstructedThis() {
  foundation::Ref<OVJSValue> handle;
  interpreter_->run([&](duk_context* ctx) {
    duk_push_global_stash(ctx);
    if (duk_get_prop_string(ctx, -1, kThisKey)) handle = OVJSValue::fromStackTop(*interpreter_, ctx);
  });
  return handle;
}

bool OVJSContainer::setScriptForKeyParameterNames(const std::string& text, const std::string& key,
                                                  const std::vector<std::string>& parameterNames) {
  // In a container named "blur", key "render" is stored under "key:render" and compiled with the
  // file name "blur:render".
  return compileFunction(text, parameterNames, "key:" + key, name_ + ":" + key);
}

bool OVJSContainer::hasScriptForKey(const std::string& key) {
  bool found = false;
  std::string slot = "key:" + key;
  interpreter_->run([&](duk_context* ctx) {
    pushStashTable(ctx, kFunctionsKey);
    found = duk_has_prop_lstring(ctx, -1, slot.data(), slot.size());
  });
  return found;
}

// Shared by keyed scripts and function handles. pushFunction must leave exactly one value on top;
// if it is not a function, the answer is false and no error is kept.
bool OVJSContainer::callStored(const std::function<void(duk_context*)>& pushFunction,
                               const foundation::Array& parameters, foundation::Value* result) {
  OVJSRunError error;
  bool called = false;
  bool ok = interpreter_->run(
      [&](duk_context* ctx) {
        pushFunction(ctx);
        if (!duk_is_function(ctx, -1)) return;
        // duk_call_method expects function, `this`, then arguments, so the stash is removed from
        // beneath whichever `this` was chosen.
        duk_push_global_stash(ctx);
        if (!duk_get_prop_string(ctx, -1, kThisKey)) {
          duk_pop(ctx);
          duk_push_global_object(ctx);
        }
        duk_remove(ctx, -2);
        // Duktape guarantees only a limited number of stack slots, so a long parameter list needs
        // its space reserved before the pushes.
        duk_require_stack(ctx, static_cast<duk_idx_t>(parameters.size()) + 4);
        for (const foundation::Value& parameter : parameters) pushValueToJS(ctx, parameter);
        duk_call_method(ctx, static_cast<duk_idx_t>(parameters.size()));
        called = true;
        // Written only after the call has returned, so a script that throws leaves the caller's
        // value unchanged.
        if (result) *result = valueFromJS(ctx, -1);
      },
      &error);
  if (!ok) keepError(error);
  return ok && called;
}

bool OVJSContainer::executeScriptForKeyWithParametersResultPtr(const std::string& key,
                                                               const foundation::Array& parameters,
                                                               foundation::Value* result) {
  std::string slot = "key:" + key;
  return callStored(
      [&](duk_context* ctx) {
        pushStashTable(ctx, kFunctionsKey);
        duk_get_prop_lstring(ctx, -1, slot.data(), slot.size());
        duk_remove(ctx, -2);
      },
      parameters, result);
}

bool OVJSContainer::callFunctionOnJSThisWithParametersResultPtr(const OVJSValue& function,
                                                                const foundation::Array& parameters,
                                                                foundation::Value* result) {
  // A handle's value lives in its own heap and cannot be used in another, so a foreign handle is
  // refused without an error being kept.
  if (function.interpreter() != interpreter_.get()) return false;
  return callStored([&](duk_context* ctx) { function.push(ctx); }, parameters, result);
}

void OVJSContainer::keepError(const OVJSRunError& error) {
  // Callers come here outside run, so the lock is taken again to guard lastError_ against
  // popLastError on another thread. A newer error replaces one not yet read.
  std::lock_guard<std::recursive_mutex> lock(interpreter_->mutex());
  foundation::Dictionary errorObject;
  errorObject.set("line", foundation::Value(double(error.line)));
  errorObject.set("name", foundation::Value(error.name));
  errorObject.set("message", foundation::Value(error.message));
  foundation::Dictionary userInfo;
  userInfo.set(foundation::kLocalizedDescriptionKey, foundation::Value(error.description()));
  if (!error.limit.empty()) {
    errorObject.set("limit", foundation::Value(error.limit));
    userInfo.set("limit", foundation::Value(error.limit));
  }
  userInfo.set(OVJSKitErrorObjectKey, foundation::Value(std::move(errorObject)));
  lastError_ = foundation::Ref<foundation::Error>::adopt(
      new foundation::Error(foundation::kCascorErrorDomain, kOVJSErrorCode, std::move(userInfo)));
}

foundation::Ref<foundation::Error> OVJSContainer::popLastError() {
  std::lock_guard<std::recursive_mutex> lock(interpreter_->mutex());
  return std::exchange(lastError_, nullptr);
}

}  // namespace orvscript
