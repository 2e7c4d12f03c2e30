// Logging of recoverable oddities.
//
// Messages carry their own prefix: "** " for warnings, "*** " for errors, as the
// callers write them. They go to stderr, one line each, unless a sink is set;
// tests set a sink to capture them (LogCapture).
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace foundation {

using LogSink = std::function<void(const std::string& line)>;

// Logs one line, printf-style in the C locale.
void logMessage(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void logLine(const std::string& line);

// Replaces the sink; an empty function restores stderr. Returns the old sink.
LogSink setLogSink(LogSink sink);

// Collects every logged line while it lives (for tests).
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const;
  bool contains(const std::string& fragment) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  LogSink previous_;
};

}  // namespace foundation
