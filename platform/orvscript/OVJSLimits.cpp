/*
 * Holds the process-wide script limits in two atomics, so any thread can read them without a lock.
 * Getters and setters first make sure the environment has been read, and the message functions
 * word a stop for the user.
 */
#include "platform/orvscript/OVJSLimits.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"

namespace orvscript {

namespace {

std::atomic<int64_t> gTimeLimitMs{OVJSLimits::kDefaultTimeLimitMs};
std::atomic<int64_t> gMemoryLimitBytes{OVJSLimits::kDefaultMemoryLimitBytes};

// A positive whole number of at most `maximum`, or 0.
int64_t positiveNumberFromEnvironment(const char* name, int64_t maximum) {
  const char* text = std::getenv(name);
  if (!text || !*text) return 0;
  // strtoll sets errno only on failure, so an old value must be cleared first.
  errno = 0;
  char* end = nullptr;
  long long value = std::strtoll(text, &end, 10);
  // errno catches numbers too large for the type, and the end check rejects trailing text: "5000"
  // is accepted, "10s" is ignored.
  if (errno != 0 || *end != '\0' || value <= 0 || value > maximum) {
    foundation::logMessage("** %s: ignoring \"%s\" (a whole number from 1 to %lld expected)", name, text,
                           static_cast<long long>(maximum));
    return 0;
  }
  return value;
}

// The environment is read once, before the first use or setting, so every
// program (the command-line tool among them) honours it and later settings win.
std::once_flag gEnvironmentRead;
// loadFromEnvironment must not use the getters or setters, since they would enter this call_once
// again.
void readEnvironmentOnce() { std::call_once(gEnvironmentRead, [] { OVJSLimits::loadFromEnvironment(); }); }

}  // namespace

int64_t OVJSLimits::timeLimitMs() {
  readEnvironmentOnce();
  return gTimeLimitMs.load();
}
void OVJSLimits::setTimeLimitMs(int64_t milliseconds) {
  // Without this, the first later read would load the environment over the value set here.
  readEnvironmentOnce();
  gTimeLimitMs.store(milliseconds < 1 ? 1 : milliseconds);
}
int64_t OVJSLimits::memoryLimitBytes() {
  readEnvironmentOnce();
  return gMemoryLimitBytes.load();
}
void OVJSLimits::setMemoryLimitBytes(int64_t bytes) {
  readEnvironmentOnce();
  // Values below 1 MiB are raised to it.
  gMemoryLimitBytes.store(bytes < (int64_t(1) << 20) ? (int64_t(1) << 20) : bytes);
}

void OVJSLimits::loadFromEnvironment() {
  if (int64_t ms = positiveNumberFromEnvironment("CASCOR_SCRIPT_TIME_LIMIT_MS", int64_t(24) * 3600 * 1000))
    gTimeLimitMs.store(ms);
  // The cap of 1048576 keeps the shifted value at 2^40 or less; 64 becomes 67108864 bytes.
  if (int64_t mb = positiveNumberFromEnvironment("CASCOR_SCRIPT_MEMORY_LIMIT_MB", 1024 * 1024))
    gMemoryLimitBytes.store(mb << 20);
}

std::string OVJSLimits::timeLimitMessage(int64_t milliseconds) {
  return foundation::format("script stopped: it ran longer than the time limit of %lld ms",
                            static_cast<long long>(milliseconds));
}

std::string OVJSLimits::memoryLimitMessage(int64_t bytes) {
  // Whole mebibytes are shown as such: 67108864 reads as 64 MiB, while 1500000 is given in bytes.
  if (bytes % (int64_t(1) << 20) == 0)
    return foundation::format("script stopped: it used more than the memory limit of %lld MiB",
                              static_cast<long long>(bytes >> 20));
  return foundation::format("script stopped: it used more than the memory limit of %lld bytes",
                            static_cast<long long>(bytes));
}

}  // namespace orvscript
