// ErrorReporting: how the imaging layer's C functions report failures.
//
// Inside the layer a failure is a KironError (code and message), thrown by the
// C++ internals; every extern "C" function runs its body through `guarded`,
// which turns a KironError into a filled KRError record, any other exception
// into kKRError_Internal, and answers the function's failure value. No
// exception leaves the C interface.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/foundation/Log.h"
#include "platform/kiron/KRError.h"

namespace kiron {

class KironError : public std::runtime_error {
 public:
  KironError(int32_t code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int32_t code() const { return code_; }

 private:
  int32_t code_;
};

[[noreturn]] inline void fail(int32_t code, const std::string& message) { throw KironError(code, message); }

inline void require(bool condition, const std::string& message) {
  if (!condition) fail(kKRError_InvalidArgument, message);
}

// Runs `body`; on an exception fills `err` (location = `function`) and answers
// `failureValue`. Without a record, failures other than bad arguments are logged.
template <class Result, class Body>
Result guarded(const char* function, KRError* err, Result failureValue, Body&& body) noexcept {
  int32_t code = kKRError_Internal;
  std::string message;
  try {
    return std::forward<Body>(body)();
  } catch (const KironError& e) {
    code = e.code();
    message = e.what();
  } catch (const std::bad_alloc&) {
    code = kKRError_OutOfMemory;
    message = "out of memory";
  } catch (const std::exception& e) {
    message = std::string("unexpected exception: ") + e.what();
  } catch (...) {
    message = "unexpected exception";
  }
  try {
    if (err) {
      KRErrorSet(err, code, function, message.c_str());
    } else if (code != kKRError_InvalidArgument) {
      foundation::logMessage("** %s: %s (%i)", function, message.c_str(), code);
    }
  } catch (...) {
  }
  return failureValue;
}

// The same for functions without a result.
template <class Body>
void guardedVoid(const char* function, KRError* err, Body&& body) noexcept {
  guarded<int>(function, err, 0, [&] {
    std::forward<Body>(body)();
    return 0;
  });
}

}  // namespace kiron
