// GPUAccessLock: the process-wide lock that gives one thread at a time the
// shared OpenGL context.
//
// Taking the lock (recursive on one thread) makes the shared context current on
// the calling thread, creating it on first use; letting go of the outermost
// hold flushes and releases the context so another thread can take it. The
// C functions KRSurfaceBeginAccessOnThread / End are the public face; every GL
// call of the layer runs inside a GPUAccessScope, so a caller that holds no lock
// still gets a correctly current context for the duration of one call.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/kiron/GLContext.h"

namespace kiron {

class ContextResources;

class GPUAccessLock {
 public:
  static GPUAccessLock& shared();

  // Takes the lock within `timeout` (negative: wait without end). False when it
  // could not be taken or the context could not be made current; the reason is
  // then in lastFailure() of this thread.
  bool begin(std::chrono::duration<double> timeout, const char* caller);
  // Lets go of one hold; false when the calling thread holds none.
  bool end();
  bool heldByCallingThread() const;
  int depthOnCallingThread() const;

  // Who holds the lock, since when and for whom; or that it is free.
  std::string describeHolder() const;
  // Why the last begin on this thread failed ("" when it did not).
  std::string lastFailure() const;

  // Installs a host context to share with; false once the context exists.
  bool setHostContext(const KRNativeGLContext& native);
  // The shared context, or null while none was made. Stable once made.
  GLContext* context() const { return context_.get(); }
  // Per-context helper objects (built-in programs, vertex buffer); lock held.
  ContextResources& resources();

 private:
  GPUAccessLock();
  ~GPUAccessLock();
  void ensureContext();

  std::recursive_timed_mutex mutex_;
  mutable std::mutex infoMutex_;
  std::thread::id owner_;
  std::string ownerCaller_;
  std::chrono::steady_clock::time_point ownerSince_;
  std::unique_ptr<GLContext> context_;
  std::unique_ptr<ContextResources> resources_;
  std::string contextFailure_;
  KRNativeGLContext host_{};
  std::string hostName_;
  bool hasHost_ = false;
};

// Holds the lock for one C call; throws KironError when it cannot be taken.
class GPUAccessScope {
 public:
  explicit GPUAccessScope(const char* caller);
  ~GPUAccessScope();
  GPUAccessScope(const GPUAccessScope&) = delete;
  GPUAccessScope& operator=(const GPUAccessScope&) = delete;
};

// Time a call waits for the lock when the caller names no time-out.
constexpr std::chrono::seconds kDefaultAccessTimeout{60};

}  // namespace kiron
