/*
 * Runs scripts in a duktape heap with limits on memory and time. Control passes through run, which
 * locks, arms the limits at the outermost entry, makes a protected call and turns a thrown value
 * into an OVJSRunError. The allocator, the deadline check and run share one HeapState, and a table
 * leads from a duktape context back to its interpreter. Bridge classes become C functions that
 * find their C++ side through hidden properties, convert the arguments, call it and convert the
 * answer. Such a call may enter run again on the same thread.
 */
#include "platform/orvscript/OVJSInterpreter.h"

#include <duktape.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/foundation/Log.h"
#include "platform/orvscript/OVJSBridgeObject.h"
#include "platform/orvscript/OVJSConversion.h"
#include "platform/orvscript/OVJSLimits.h"
#include "platform/orvscript/OVJSValue.h"

namespace orvscript {

using Clock = std::chrono::steady_clock;

// Counters of one heap: its allocator's bytes and its deadline.
struct OVJSInterpreter::HeapState {
  // Leads from the heap's user data back to the interpreter, for the deadline check.
  OVJSInterpreter* owner = nullptr;
  size_t bytesInUse = 0;
  // Set once when the heap is made; compared with requested sizes, without the block headers.
  size_t memoryLimit = 0;
  bool memoryRefused = false;  // the allocator said no during this entry
  int depth = 0;               // nested entries
  int64_t timeLimitMs = 0;
  // Means something only while depth is above 0.
  Clock::time_point deadline;
  bool expired = false;        // stays set until the outermost entry unwinds
  int pauseDepth = 0;
  // Valid only while pauseDepth is above 0.
  Clock::time_point pauseStart;
};

namespace {

// Every block carries its size in front, so reallocations and frees can be counted.
constexpr size_t kHeader = 16;

// The first comparison keeps the sum in the second from wrapping around for a huge size. With a
// limit of 100 and 90 in use, a request for 20 is refused because 110 exceeds 100. A failed malloc
// returns null without setting memoryRefused, so it is not reported as the script's limit.
void* countingAlloc(void* udata, duk_size_t size) {
  auto* state = static_cast<OVJSInterpreter::HeapState*>(udata);
  if (size > state->memoryLimit || state->bytesInUse + size > state->memoryLimit) {
    state->memoryRefused = true;
    return nullptr;
  }
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (!block) return nullptr;
  std::memcpy(block, &size, sizeof size);
  state->bytesInUse += size;
  return block + kHeader;
}

void countingFree(void* udata, void* ptr) {
  if (!ptr) return;
  auto* state = static_cast<OVJSInterpreter::HeapState*>(udata);
  auto* block = static_cast<unsigned char*>(ptr) - kHeader;
  size_t size;
  std::memcpy(&size, block, sizeof size);
  state->bytesInUse -= size;
  std::free(block);
}

// Follows the realloc contract: null acts as an allocation, size 0 as a free. On failure the old
// block, its header and the count stay untouched, since duktape goes on using that block.
void* countingRealloc(void* udata, void* ptr, duk_size_t size) {
  if (!ptr) return countingAlloc(udata, size);
  if (size == 0) {
    countingFree(udata, ptr);
    return nullptr;
  }
  auto* state = static_cast<OVJSInterpreter::HeapState*>(udata);
  auto* block = static_cast<unsigned char*>(ptr) - kHeader;
  size_t oldSize;
  std::memcpy(&oldSize, block, sizeof oldSize);
  // Shrinking is never refused. For growth the old size is taken off first: with 900 in use and a
  // limit of 1000, growing a block from 200 to 250 gives 950 and passes.
  if (size > oldSize && (size > state->memoryLimit || state->bytesInUse - oldSize + size > state->memoryLimit)) {
    state->memoryRefused = true;
    return nullptr;
  }
  auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kHeader));
  if (!grown) return nullptr;
  std::memcpy(grown, &size, sizeof size);
  state->bytesInUse = state->bytesInUse - oldSize + size;
  return grown + kHeader;
}

// Only duktape's internal assertions end here: every entry is a protected call.
[[noreturn]] void fatalHandler(void*, const char* message) {
  foundation::logMessage("*** OVJSInterpreter: duktape fatal error: %s", message ? message : "(no message)");
  // Duktape requires that a fatal error handler does not return.
  std::abort();
}

// Which interpreter owns which heap; read from any thread.
std::mutex gHeapsLock;
// Callers hold gHeapsLock for as long as they use the table.
std::map<duk_context*, OVJSInterpreter*>& heaps() {
  static std::map<duk_context*, OVJSInterpreter*> table;
  return table;
}

// Adapts a std::function to the C callback of duk_safe_call. Returning 0 means no result, and
// duktape then fills the requested slot with undefined.
duk_ret_t runWork(duk_context* ctx, void* udata) {
  (*static_cast<const std::function<void(duk_context*)>*>(udata))(ctx);
  return 0;
}

}  // namespace

// The name is left out for a stopped run, although describeError sets it to RangeError, and for a
// thrown value without a name, such as a string.
std::string OVJSRunError::description() const {
  if (!limit.empty()) return message;
  if (name.empty()) return message;
  return name + ": " + message;
}

// The state must be filled in before duk_create_heap, because the allocator is already called with
// it while the heap is being built.
OVJSInterpreter::OVJSInterpreter() : state_(std::make_unique<HeapState>()), life_(std::make_shared<OVJSHeapLife>()) {
  state_->owner = this;
  state_->memoryLimit = static_cast<size_t>(OVJSLimits::memoryLimitBytes());
  ctx_ = duk_create_heap(countingAlloc, countingRealloc, countingFree, state_.get(), fatalHandler);
  if (!ctx_) throw std::runtime_error("OVJSInterpreter: cannot create a script heap");
  life_->interpreter = this;
  {
    std::lock_guard<std::mutex> lock(gHeapsLock);
    heaps()[ctx_] = this;
  }
  bool ok = run([this](duk_context*) { removeUnsafeGlobals(); });
  if (!ok) {
    {
      std::lock_guard<std::mutex> lock(gHeapsLock);
      heaps().erase(ctx_);
    }
    // The destructor does not run when a constructor throws, so the heap has to be destroyed by
    // hand here.
    duk_destroy_heap(ctx_);
    throw std::runtime_error("OVJSInterpreter: cannot set up a script heap");
  }
}

OVJSInterpreter::~OVJSInterpreter() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Handles and bridge objects of this heap answer nothing from now on; the
  // script objects' finalizers release their bridge objects during teardown.
  life_->interpreter = nullptr;
  // Duktape calls countingFree for its blocks here, so state_ must still exist; as a member it is
  // released only after this body.
  duk_destroy_heap(ctx_);
  std::lock_guard<std::mutex> heapsLock(gHeapsLock);
  heaps().erase(ctx_);
  ctx_ = nullptr;
}

void OVJSInterpreter::removeUnsafeGlobals() {
  duk_push_global_object(ctx_);
  // Deleting a property that does not exist succeeds, so names that duktape does not define need
  // no check.
  for (const char* name : {"Duktape", "require", "print", "alert", "console"}) duk_del_prop_string(ctx_, -1, name);
  duk_pop(ctx_);
}

OVJSInterpreter* OVJSInterpreter::OVJSInterpreterFromJSContextRef(duk_context* ctx) {
  std::lock_guard<std::mutex> lock(gHeapsLock);
  auto found = heaps().find(ctx);
  return found == heaps().end() ? nullptr : found->second;
}

// The time limit is read anew for each outermost entry, so a changed setting applies from the next
// one. The memory limit is not reread.
void OVJSInterpreter::armLimits() {
  state_->timeLimitMs = OVJSLimits::timeLimitMs();
  state_->deadline = Clock::now() + std::chrono::milliseconds(state_->timeLimitMs);
  state_->expired = false;
  state_->memoryRefused = false;
  state_->pauseDepth = 0;
}

// Once expired, the answer stays true even during a pause, so a script cannot catch the error and
// carry on. At depth 0 no deadline is armed, so building and tearing down the heap are not timed.
bool OVJSInterpreter::deadlineHasPassed() {
  HeapState& s = *state_;
  if (s.expired) return true;
  if (s.depth == 0 || s.pauseDepth > 0) return false;
  if (Clock::now() > s.deadline) s.expired = true;
  return s.expired;
}

// Pauses nest, and only the first records the start.
void OVJSInterpreter::pauseTimeLimit() {
  if (state_->pauseDepth++ == 0) state_->pauseStart = Clock::now();
}

void OVJSInterpreter::resumeTimeLimit() {
  // Ignores a resume without a matching pause, which would otherwise make the count negative.
  if (state_->pauseDepth == 0) return;
  // Moves the deadline by the time paused: a pause from 10 ms to 25 ms turns a deadline at 100 ms
  // into one at 115 ms.
  if (--state_->pauseDepth == 0) state_->deadline += Clock::now() - state_->pauseStart;
}

size_t OVJSInterpreter::bytesInUse() const { return state_->bytesInUse; }

bool OVJSInterpreter::run(const std::function<void(duk_context*)>& work, OVJSRunError* error) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!ctx_) return false;
  // A nested entry keeps the outer deadline; arming again would let a script extend its time by
  // calling back into the heap.
  bool outermost = state_->depth == 0;
  if (outermost) armLimits();
  ++state_->depth;
  // Asks for one result, so exactly one value, undefined or the error, is on the stack afterwards
  // and the single pop below fits both cases.
  duk_int_t rc = duk_safe_call(ctx_, runWork, const_cast<std::function<void(duk_context*)>*>(&work), 0, 1);
  bool ok = rc == DUK_EXEC_SUCCESS;
  // Must come before the pop, which drops the error, and before depth goes down, so that getters
  // on the error are still timed.
  if (!ok) describeError(ctx_, error);
  duk_pop(ctx_);
  --state_->depth;
  if (outermost) {
    state_->expired = false;
    state_->memoryRefused = false;
  }
  return ok;
}

namespace {

struct ErrorReading {
  OVJSRunError* error;
};

// Reads name, message and lineNumber of the thrown value at index -2 (its
// getters run under the same limits, so they cannot hang).
duk_ret_t readError(duk_context* ctx, void* udata) {
  OVJSRunError* error = static_cast<ErrorReading*>(udata)->error;
  // Works on a copy, because duk_safe_to_string replaces the stack slot it converts.
  duk_dup(ctx, -1);
  if (duk_is_object(ctx, -1)) {
    duk_get_prop_string(ctx, -1, "name");
    if (duk_is_string(ctx, -1)) error->name = duk_get_string(ctx, -1);
    duk_pop(ctx);
    duk_get_prop_string(ctx, -1, "message");
    if (!duk_is_undefined(ctx, -1)) error->message = duk_safe_to_string(ctx, -1);
    duk_pop(ctx);
    duk_get_prop_string(ctx, -1, "lineNumber");
    if (duk_is_number(ctx, -1)) error->line = static_cast<int64_t>(duk_get_number(ctx, -1));
    duk_pop(ctx);
    // For an object with neither text, such as a thrown {code: 5}, this gives "[object Object]".
    if (error->name.empty() && error->message.empty()) error->message = duk_safe_to_string(ctx, -1);
  } else {
    error->message = duk_safe_to_string(ctx, -1);
  }
  duk_pop(ctx);
  return 0;
}

}  // namespace

void OVJSInterpreter::describeError(duk_context* ctx, OVJSRunError* error) {
  OVJSRunError local;
  OVJSRunError* out = error ? error : &local;
  *out = OVJSRunError();
  // After a timeout the error is not read, as any getter would be stopped at once; the line then
  // stays 0.
  if (!state_->expired) {
    ErrorReading reading{out};
    // Consumes the error and leaves one result in its place.
    if (duk_safe_call(ctx, readError, &reading, 1, 1) != DUK_EXEC_SUCCESS) out->message = "(unreadable error)";
  }
  // Checked again because a getter run by readError may itself have used up the time.
  bool timedOut = state_->expired;
  // A refusal that duktape recovered from (by collecting garbage) is not the
  // reason of a later, unrelated error.
  bool outOfMemory = state_->memoryRefused && out->message.find("alloc failed") != std::string::npos;
  // A timeout takes precedence over a memory refusal in the same entry.
  if (timedOut) {
    out->limit = "time";
    out->message = OVJSLimits::timeLimitMessage(state_->timeLimitMs);
  } else if (outOfMemory) {
    out->limit = "memory";
    out->message = OVJSLimits::memoryLimitMessage(static_cast<int64_t>(state_->memoryLimit));
  }
  if (!out->limit.empty()) out->name = "RangeError";
}

bool OVJSInterpreter::loadBridgeClass(const OVJSBridgeClass& bridgeClass) {
  struct Holder {
    OVJSBridgeClass bridgeClass;
  };
  return run([&](duk_context* ctx) {
    // Copies the class, so the caller's object need not outlive this call.
    auto* holder = new Holder{bridgeClass};
    // Duktape takes a plain function pointer, so the lambda captures nothing and fetches its data
    // from a property of the function being called.
    duk_push_c_function(ctx, [](duk_context* c) -> duk_ret_t {
      duk_push_current_function(c);
      duk_get_prop_string(c, -1, DUK_HIDDEN_SYMBOL("class"));
      auto* h = static_cast<Holder*>(duk_get_pointer(c, -1));
      // Leaves only the script's arguments on the stack. argumentsFromJS converts every slot from
      // 0 to the top, so a leftover would become an extra argument.
      duk_pop_2(c);
      OVJSInterpreter* interpreter = OVJSInterpreterFromJSContextRef(c);
      if (!h || !h->bridgeClass.construct || !interpreter)
        return duk_type_error(c, "%s cannot be made by a script", h ? h->bridgeClass.constructorName.c_str() : "object");
      foundation::Array arguments = argumentsFromJS(c);
      std::string failure;
      foundation::Ref<OVJSBridgeObject> made;
      try {
        made = h->bridgeClass.construct(*interpreter, arguments);
      } catch (const std::exception& e) {
        failure = e.what();
      }
      // Raised outside the handler because duk_type_error does not return; duktape's unwinding
      // then starts after the C++ exception has been dealt with.
      if (!failure.empty()) return duk_type_error(c, "%s", failure.c_str());
      if (!made) return duk_type_error(c, "%s: invalid arguments", h->bridgeClass.constructorName.c_str());
      // When the script used new, the returned object takes the place of the default instance.
      made->push(c);
      return 1;
    }, DUK_VARARGS);
    duk_push_pointer(ctx, holder);
    duk_put_prop_string(ctx, -2, DUK_HIDDEN_SYMBOL("class"));
    // The holder goes with the constructor function.
    duk_push_c_function(ctx, [](duk_context* c) -> duk_ret_t {
      duk_get_prop_string(c, 0, DUK_HIDDEN_SYMBOL("class"));
      delete static_cast<Holder*>(duk_get_pointer(c, -1));
      duk_pop(c);
      // Duktape may run a finalizer more than once; with a null pointer the second delete does
      // nothing.
      duk_push_pointer(c, nullptr);
      duk_put_prop_string(c, 0, DUK_HIDDEN_SYMBOL("class"));
      return 0;
    }, 1);
    duk_set_finalizer(ctx, -2);
    for (const auto& [name, function] : bridgeClass.staticFunctions) {
      duk_push_c_function(ctx, [](duk_context* c) -> duk_ret_t {
        duk_push_current_function(c);
        duk_get_prop_string(c, -1, DUK_HIDDEN_SYMBOL("class"));
        auto* h = static_cast<Holder*>(duk_get_pointer(c, -1));
        duk_get_prop_string(c, -2, DUK_HIDDEN_SYMBOL("name"));
        std::string functionName = duk_get_string_default(c, -1, "");
        duk_pop_3(c);
        OVJSInterpreter* interpreter = OVJSInterpreterFromJSContextRef(c);
        if (!h || !interpreter) return duk_type_error(c, "%s", OVJSBridgeObject::kInvalidObjectMessage);
        auto found = h->bridgeClass.staticFunctions.find(functionName);
        // Returning 0 makes the script see undefined.
        if (found == h->bridgeClass.staticFunctions.end()) return 0;
        foundation::Array arguments = argumentsFromJS(c);
        std::string failure;
        OVJSResult result;
        try {
          result = found->second(*interpreter, arguments);
        } catch (const std::exception& e) {
          failure = e.what();
        }
        if (!failure.empty()) return duk_type_error(c, "%s", failure.c_str());
        pushResultToJS(c, result);
        return 1;
      }, DUK_VARARGS);
      duk_dup(ctx, -2);
      duk_get_prop_string(ctx, -1, DUK_HIDDEN_SYMBOL("class"));
      duk_put_prop_string(ctx, -3, DUK_HIDDEN_SYMBOL("class"));
      duk_pop(ctx);
      // All static functions share the same C callback, so each carries its own name for the
      // lookup in staticFunctions.
      duk_push_string(ctx, name.c_str());
      duk_put_prop_string(ctx, -2, DUK_HIDDEN_SYMBOL("name"));
      duk_put_prop_string(ctx, -2, name.c_str());
    }
    // The global object now lies above the constructor. A copy of the constructor is stored in it,
    // and both originals are popped.
    duk_push_global_object(ctx);
    duk_dup(ctx, -2);
    duk_put_prop_string(ctx, -2, bridgeClass.constructorName.c_str());
    duk_pop_2(ctx);
  });
}

bool OVJSInterpreter::setGlobalVariableForKeyOptions(const foundation::Value& value, const std::string& key,
                                                     unsigned options) {
  return run([&](duk_context* ctx) {
    duk_push_global_object(ctx);
    duk_push_string(ctx, key.c_str());
    pushValueToJS(ctx, value);
    // FORCE lets the owner redefine a global that an earlier call made read-only, which a plain
    // assignment could not do.
    duk_uint_t flags = DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_FORCE | DUK_DEFPROP_SET_ENUMERABLE;
    if (options & kGlobalReadOnly)
      flags |= DUK_DEFPROP_CLEAR_WRITABLE | DUK_DEFPROP_CLEAR_CONFIGURABLE;
    else
      flags |= DUK_DEFPROP_SET_WRITABLE | DUK_DEFPROP_SET_CONFIGURABLE;
    // Expects object, key and value in that order, hence -3, and pops the key and the value.
    duk_def_prop(ctx, -3, flags);
    duk_pop(ctx);
  });
}

OVJSResult OVJSInterpreter::globalVariableForKey(const std::string& key) {
  OVJSResult result;
  run([&](duk_context* ctx) {
    duk_push_global_object(ctx);
    duk_get_prop_string(ctx, -1, key.c_str());
    // A global that is null gives a result holding null, unlike an undefined one, which leaves the
    // result empty.
    if (!isUndefinedJS(ctx, -1)) result = valueFromJS(ctx, -1);
    duk_pop_2(ctx);
  });
  return result;
}

void OVJSInterpreter::garbageCollect() {
  run([](duk_context* ctx) {
    // Twice: the first pass may only queue finalizers.
    duk_gc(ctx, 0);
    duk_gc(ctx, 0);
  });
}

foundation::Ref<OVJSValue> OVJSInterpreter::emptyProtectedJSArray() {
  // Stays null when the run fails, so callers must test the handle.
  foundation::Ref<OVJSValue> made;
  run([&](duk_context* ctx) {
    duk_push_array(ctx);
    made = OVJSValue::fromStackTop(*this, ctx);
    duk_pop(ctx);
  });
  return made;
}

foundation::Ref<OVJSValue> OVJSInterpreter::emptyProtectedJSObject() {
  foundation::Ref<OVJSValue> made;
  run([&](duk_context* ctx) {
    duk_push_object(ctx);
    made = OVJSValue::fromStackTop(*this, ctx);
    duk_pop(ctx);
  });
  return made;
}

// A null interpreter makes the pause do nothing. Otherwise the interpreter must outlive this
// object.
OVJSTimeLimitPause::OVJSTimeLimitPause(OVJSInterpreter* interpreter) : interpreter_(interpreter) {
  if (interpreter_) interpreter_->pauseTimeLimit();
}

OVJSTimeLimitPause::~OVJSTimeLimitPause() {
  if (interpreter_) interpreter_->resumeTimeLimit();
}

}  // namespace orvscript

// Has C linkage so duktape's configuration can call it by name; udata is the HeapState given to
// duk_create_heap. Duktape needs the answer to stay true until the script has unwound, which the
// expired flag ensures.
extern "C" duk_bool_t orvscript_duk_exec_timeout_check(void* udata) {
  auto* state = static_cast<orvscript::OVJSInterpreter::HeapState*>(udata);
  return state && state->owner && state->owner->deadlineHasPassed() ? 1 : 0;
}
