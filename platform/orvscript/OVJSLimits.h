// OVJSLimits: how long a script may run and how much memory a heap may use.
//
// Process-wide, read whenever a heap is made (memory) or entered (time).
// Time is counted per outermost entry into a heap: the deadline is armed when
// the host first calls in and stays expired until that call has unwound, so a
// script's own catch blocks cannot swallow the stop. Time spent inside an
// engine render started from a script does not count (OVJSTimeLimitPause).
// Defaults: 2000 ms and 64 MiB; CASCOR_SCRIPT_TIME_LIMIT_MS and
// CASCOR_SCRIPT_MEMORY_LIMIT_MB replace them in any program (the command-line
// tool among them), read once before the first use; hosts and tests set them.
#pragma once

#include <cstdint>
#include <string>

namespace orvscript {

class OVJSLimits {
 public:
  static constexpr int64_t kDefaultTimeLimitMs = 2000;
  static constexpr int64_t kDefaultMemoryLimitBytes = int64_t(64) << 20;

  static int64_t timeLimitMs();
  static void setTimeLimitMs(int64_t milliseconds);  // at least 1
  static int64_t memoryLimitBytes();
  static void setMemoryLimitBytes(int64_t bytes);  // at least 1 MiB

  // Reads CASCOR_SCRIPT_TIME_LIMIT_MS and CASCOR_SCRIPT_MEMORY_LIMIT_MB (again)
  // when they hold positive whole numbers; other texts are ignored with a "**" log.
  static void loadFromEnvironment();

  // "script stopped: it ran longer than the time limit of 2000 ms"
  static std::string timeLimitMessage(int64_t milliseconds);
  // "script stopped: it used more than the memory limit of 64 MiB"
  static std::string memoryLimitMessage(int64_t bytes);
};

}  // namespace orvscript
