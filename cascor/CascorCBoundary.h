// CascorCBoundary: the one boundary of the library's exported C functions
// (cascor/CascorC.h, cascor/CascorCExtensions.h). Internal to the library.
//
// Every exported function runs its body through `guarded`: the body answers
// its result, or ends with `failWith(code, message)`, which fills the
// caller's record (or prints, for the calls that print without one); an
// exception from the engine below is logged and reported as the call's
// OnException says; nothing is thrown out. Every handle argument goes
// through `checked` first: a handle of another kind is logged, naming the
// call and the argument, and answered as the null handle it stands for.
#pragma once

#include <cstdio>
#include <exception>
#include <string>
#include <utility>

#include "cascor/CascorC.h"
#include "platform/foundation/Log.h"
#include "platform/kiron/KRError.h"
#include "platform/kiron/KRRef.h"

namespace cascorc {

inline constexpr const char* kNoEffectGiven = "no effect given";

// Fills the caller's record, or prints "function: message" for the calls that
// print when no record is given.
inline void report(KRError* err, int32_t code, const char* function, const std::string& message, bool printWithoutRecord) {
  if (err) {
    KRErrorSet(err, code, function, message.c_str());
  } else if (printWithoutRecord) {
    std::printf("%s: %s\n", function, message.c_str());
    std::fflush(stdout);
  }
}

// ----- the boundary of the exported calls

// A failure an exported call reports: code and message; `print`: printed on
// standard output when the caller gave no record.
struct CallFailure {
  int32_t code;
  std::string message;
  bool print = false;
};

// Ends the body of an exported call with a reported failure (see guarded).
[[noreturn]] inline void failWith(int32_t code, std::string message, bool print = false) {
  throw CallFailure{code, std::move(message), print};
}

// What a call makes of an exception raised by the engine below it: logged as
// "*** function: exception<during>: text", then reported as `code` (0: not
// reported) with `message`, whose "%s" takes the exception's text.
struct OnException {
  int32_t code = 0;
  const char* message = "";
  bool print = false;
  const char* during = "";
};

inline const OnException kLogOnly{};

inline std::string exceptionMessage(const OnException& policy, const std::string& text) {
  std::string message = policy.message;
  if (size_t at = message.find("%s"); at != std::string::npos) message.replace(at, 2, text);
  if (message.size() > 1023) message.resize(1023);  // as a 1024-byte message buffer would hold it
  return message;
}

// Runs the body of the exported call `function` and answers its result. A
// CallFailure the body throws is reported and answers `failureValue`; any
// other exception is logged and reported as `onException` says. Nothing is
// thrown out of here.
template <class Result, class Body>
Result guarded(const char* function, KRError* err, Result failureValue, const OnException& onException,
               Body&& body) noexcept {
  try {
    try {
      return std::forward<Body>(body)();
    } catch (CallFailure& failure) {
      if (failure.code) report(err, failure.code, function, failure.message, failure.print);
    } catch (const std::exception& e) {
      foundation::logMessage("*** %s: exception%s: %s", function, onException.during, e.what());
      if (onException.code)
        report(err, onException.code, function, exceptionMessage(onException, e.what()), onException.print);
    } catch (...) {
      foundation::logMessage("*** %s: exception%s: (unknown)", function, onException.during);
      if (onException.code)
        report(err, onException.code, function, exceptionMessage(onException, "(unknown)"), onException.print);
    }
  } catch (...) {
    // Reporting itself failed (out of memory): the failure value says enough.
  }
  return failureValue;
}

template <class Body>
void guardedVoid(const char* function, Body&& body) noexcept {
  guarded(function, nullptr, 0, kLogOnly, [&] {
    std::forward<Body>(body)();
    return 0;
  });
}

// ----- handle arguments

template <class H>
const char* typeIDOf();
template <>
inline const char* typeIDOf<CascorCEffect>() { return CascorEffectTypeID(); }
template <>
inline const char* typeIDOf<CascorCRenderer>() { return CascorRendererTypeID(); }
template <>
inline const char* typeIDOf<_KRSurface>() { return KRSurfaceTypeID(); }
template <>
inline const char* typeIDOf<_KRTexture>() { return KRTextureTypeID(); }
template <>
inline const char* typeIDOf<_KRMap>() { return KRMapTypeID(); }

// `handle` when it is a live handle of kind H; else null. A handle of another
// kind (or a dead one) is logged, naming the call and the argument, and then
// answered as the null handle it stands for.
template <class H>
H* checked(const char* function, const std::string& argument, H* handle) {
  if (!handle) return nullptr;
  if (KRRefIsOfType(handle, typeIDOf<H>())) return handle;
  if (const char* actual = KRRefGetTypeID(handle))
    foundation::logMessage("** %s: argument '%s' is a %s handle, not a %s; taken as null", function, argument.c_str(),
                           actual, typeIDOf<H>());
  else
    foundation::logMessage("** %s: argument '%s' is no live handle (a %s is expected); taken as null", function,
                           argument.c_str(), typeIDOf<H>());
  return nullptr;
}

// The tree behind an effect argument, or null for a null or foreign handle.
inline FluxelTree* treeOf(const char* function, CascorEffectRef effect) {
  CascorCEffect* checkedEffect = checked(function, "effect", effect);
  return checkedEffect ? checkedEffect->tree : nullptr;
}

}  // namespace cascorc
