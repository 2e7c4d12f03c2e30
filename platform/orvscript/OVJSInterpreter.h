// OVJSInterpreter: one sandboxed duktape heap.
//
// The global object holds the ECMAScript built-ins, the globals its owner sets
// and the constructors of loaded bridge classes; nothing else. duktape's own
// `Duktape` object is removed (script finalizers would run during garbage
// collection and teardown, after the owner may be gone); there is no require,
// no module loader, no print or alert, and no built-in reaches files, sockets,
// processes or the environment.
//
// Every entry into the heap goes through `run` (or a caller of it): it takes
// the heap's recursive mutex, arms the time limit at the outermost entry and
// runs the work inside a protected call, so no script error and no C++
// exception leaves the heap. Memory is counted by the heap's own allocator
// against OVJSLimits::memoryLimitBytes (read when the heap is made).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

struct duk_hthread;
typedef struct duk_hthread duk_context;

namespace orvscript {

class OVJSBridgeObject;
class OVJSInterpreter;
class OVJSValue;

// What a bridged function answers: a value, or nothing (the script sees undefined).
using OVJSResult = std::optional<foundation::Value>;

// A script-visible class: its constructor (absent: calling it throws) and its
// static functions, reached as `Name.function(...)`.
struct OVJSBridgeClass {
  using Constructor = std::function<foundation::Ref<OVJSBridgeObject>(OVJSInterpreter&, const foundation::Array&)>;
  using StaticFunction = std::function<OVJSResult(OVJSInterpreter&, const foundation::Array&)>;
  std::string constructorName;
  Constructor construct;
  std::map<std::string, StaticFunction> staticFunctions;
};

// A script error or a stopped run, as the heap reported it.
struct OVJSRunError {
  std::string name;     // "TypeError", "SyntaxError", ...
  std::string message;  // without the name
  int64_t line = 0;     // 0 when unknown
  std::string limit;    // "time" or "memory" for a stopped run, else empty
  // "TypeError: x is not a function", or the limit's text for a stopped run.
  std::string description() const;
};

// The part of an interpreter that outlives it, so handles can tell it is gone.
struct OVJSHeapLife {
  OVJSInterpreter* interpreter = nullptr;  // null once the heap is destroyed
};

class OVJSInterpreter {
 public:
  // Option flag of setGlobalVariableForKeyOptions: read-only and not deletable.
  static constexpr unsigned kGlobalReadOnly = 2;

  // Makes the heap; throws std::runtime_error when duktape cannot.
  OVJSInterpreter();
  ~OVJSInterpreter();
  OVJSInterpreter(const OVJSInterpreter&) = delete;
  OVJSInterpreter& operator=(const OVJSInterpreter&) = delete;

  duk_context* jsContextRef() const { return ctx_; }
  static OVJSInterpreter* OVJSInterpreterFromJSContextRef(duk_context* ctx);
  std::recursive_mutex& mutex() { return mutex_; }
  const std::shared_ptr<OVJSHeapLife>& life() const { return life_; }

  // Runs `work` inside a protected call under the heap's lock and limits.
  // false with `error` filled when it threw.
  bool run(const std::function<void(duk_context*)>& work, OVJSRunError* error = nullptr);

  // Defines the class's constructor (with its static functions) as a global.
  bool loadBridgeClass(const OVJSBridgeClass& bridgeClass);
  bool setGlobalVariableForKeyOptions(const foundation::Value& value, const std::string& key, unsigned options);
  // The global's value converted (bridge objects and functions as object
  // references); nothing when it is undefined or the heap failed.
  OVJSResult globalVariableForKey(const std::string& key);
  void garbageCollect();
  // New empty array or object held by its handle until setProtected(false).
  foundation::Ref<OVJSValue> emptyProtectedJSArray();
  foundation::Ref<OVJSValue> emptyProtectedJSObject();

  // Bytes the heap's allocator holds now.
  size_t bytesInUse() const;

  // Used by the heap's deadline check (the duktape configuration calls it).
  bool deadlineHasPassed();
  // Time limit bookkeeping of OVJSTimeLimitPause.
  void pauseTimeLimit();
  void resumeTimeLimit();

  // Counters of the heap (allocator bytes, deadline); used by the allocator
  // and the deadline check.
  struct HeapState;

 private:
  void armLimits();
  void describeError(duk_context* ctx, OVJSRunError* error);
  void removeUnsafeGlobals();

  std::recursive_mutex mutex_;
  std::unique_ptr<HeapState> state_;
  duk_context* ctx_ = nullptr;
  std::shared_ptr<OVJSHeapLife> life_;
};

// While it lives, time spent by the current thread (an engine render started
// from a script) does not count against the interpreter's time limit.
class OVJSTimeLimitPause {
 public:
  explicit OVJSTimeLimitPause(OVJSInterpreter* interpreter);
  ~OVJSTimeLimitPause();
  OVJSTimeLimitPause(const OVJSTimeLimitPause&) = delete;
  OVJSTimeLimitPause& operator=(const OVJSTimeLimitPause&) = delete;

 private:
  OVJSInterpreter* interpreter_;
};

}  // namespace orvscript
