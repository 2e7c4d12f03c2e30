/*
 * Sends log lines to one process-wide sink, or to stderr when that sink is empty. logMessage
 * formats its arguments and passes the result to logLine. LogCapture installs itself as the sink
 * and puts the previous one back when destroyed, so nested captures must end in the reverse of the
 * order they began.
 */
#include "platform/foundation/Log.h"

#include <cstdarg>
#include <cstdio>

#include "platform/foundation/Format.h"

namespace foundation {

namespace {
std::mutex& sinkMutex() {
  static std::mutex m;
  return m;
}
LogSink& currentSink() {
  static LogSink sink;
  return sink;
}
}  // namespace

void logLine(const std::string& line) {
  LogSink sink;
  {
    // The sink is copied under the lock and called after its release, so a sink may itself log or
    // call setLogSink without deadlocking.
    std::lock_guard<std::mutex> lock(sinkMutex());
    sink = currentSink();
  }
  if (sink) {
    sink(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

void logMessage(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string line = formatV(fmt, args);
  va_end(args);
  logLine(line);
}

LogSink setLogSink(LogSink sink) {
  std::lock_guard<std::mutex> lock(sinkMutex());
  LogSink old = std::move(currentSink());
  currentSink() = std::move(sink);
  return old;
}

LogCapture::LogCapture() {
  previous_ = setLogSink([this](const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
  });
}

LogCapture::~LogCapture() { setLogSink(std::move(previous_)); }

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

bool LogCapture::contains(const std::string& fragment) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& l : lines_)
    if (l.find(fragment) != std::string::npos) return true;
  return false;
}

void LogCapture::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

}  // namespace foundation
