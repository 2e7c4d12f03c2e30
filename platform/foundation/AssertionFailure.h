// AssertionFailure: a broken internal invariant ("no bezier lock",
// "node has no owner (%@)"). Thrown, never caught inside the engine; the
// exported C functions catch it at the boundary.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/foundation/Format.h"

namespace foundation {

class AssertionFailure : public std::logic_error {
 public:
  explicit AssertionFailure(const std::string& message) : std::logic_error(message) {}
};

}  // namespace foundation

// Throws AssertionFailure with a printf-style message when `cond` is false.
#define FOUNDATION_ASSERT(cond, ...)                                              \
  do {                                                                            \
    if (!(cond)) throw ::foundation::AssertionFailure(::foundation::format(__VA_ARGS__)); \
  } while (0)
