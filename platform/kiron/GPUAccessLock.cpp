// The GPU access lock and the lazily made shared context.
#include "platform/kiron/GPUAccessLock.h"

#include <GL/gl.h>

#include <sstream>

#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/kiron/ContextResources.h"
#include "platform/kiron/ErrorReporting.h"

namespace kiron {

namespace {

// Counts this thread's nested holds. The mutex is locked once for the outermost hold only, so a
// value above zero means this thread already owns it and has the context current.
thread_local int tDepth = 0;
thread_local std::string tLastFailure;

std::string threadName(std::thread::id id) {
  std::ostringstream s;
  s << id;
  return s.str();
}

}  // namespace

GPUAccessLock& GPUAccessLock::shared() {
  // Never destroyed: textures and surfaces may be released from static
  // destructors of other libraries after main returns.
  static GPUAccessLock* lock = new GPUAccessLock();
  return *lock;
}

GPUAccessLock::GPUAccessLock() = default;
GPUAccessLock::~GPUAccessLock() = default;

bool GPUAccessLock::begin(std::chrono::duration<double> timeout, const char* caller) {
  // A nested begin ignores its timeout and caller; describeHolder keeps reporting the outermost
  // caller and its start time.
  if (tDepth > 0) {
    ++tDepth;
    return true;
  }
  bool locked = timeout.count() < 0
                    ? (mutex_.lock(), true)
                    : mutex_.try_lock_for(std::chrono::duration_cast<std::chrono::nanoseconds>(timeout));
  if (!locked) {
    tLastFailure = foundation::format("timed out after %.3f s waiting for the GPU access lock: %s",
                                      timeout.count(), describeHolder().c_str());
    return false;
  }
  // The mutex is held here but tDepth is still 0, so end() would refuse to unlock it. Each failure
  // in this block must therefore unlock before returning.
  try {
    ensureContext();
    if (!context_->makeCurrent()) fail(kKRError_NoGLContext, "could not make the OpenGL context current");
  } catch (const std::exception& e) {
    tLastFailure = e.what();
    mutex_.unlock();
    return false;
  }
  tDepth = 1;
  tLastFailure.clear();
  // Holder details have their own mutex so that a thread that timed out on mutex_ can still read
  // them through describeHolder.
  std::lock_guard<std::mutex> info(infoMutex_);
  owner_ = std::this_thread::get_id();
  ownerCaller_ = caller ? caller : "";
  ownerSince_ = std::chrono::steady_clock::now();
  return true;
}

bool GPUAccessLock::end() {
  if (tDepth <= 0) return false;
  if (--tDepth > 0) return true;
  // The order matters: flushing needs the context current, and the context must be released before
  // the mutex is unlocked, because EGL refuses to make a context current while another thread has
  // it.
  glFlush();
  context_->releaseCurrent();
  {
    std::lock_guard<std::mutex> info(infoMutex_);
    owner_ = std::thread::id();
    ownerCaller_.clear();
  }
  mutex_.unlock();
  return true;
}

bool GPUAccessLock::heldByCallingThread() const { return tDepth > 0; }

int GPUAccessLock::depthOnCallingThread() const { return tDepth; }

std::string GPUAccessLock::describeHolder() const {
  std::lock_guard<std::mutex> info(infoMutex_);
  if (owner_ == std::thread::id()) return "the GPU access lock is free";
  double held = std::chrono::duration<double>(std::chrono::steady_clock::now() - ownerSince_).count();
  return foundation::format("the GPU access lock is held by thread %s for %.3f s (caller \"%s\")",
                            threadName(owner_).c_str(), held, ownerCaller_.c_str());
}

std::string GPUAccessLock::lastFailure() const { return tLastFailure; }

bool GPUAccessLock::setHostContext(const KRNativeGLContext& native) {
  std::lock_guard<std::recursive_timed_mutex> guard(mutex_);
  if (context_ || hasHost_) return false;
  // The name is copied so that host_.name does not depend on the caller's string staying alive.
  hostName_ = native.name ? native.name : "host context";
  host_ = native;
  host_.name = hostName_.c_str();
  hasHost_ = true;
  return true;
}

void GPUAccessLock::ensureContext() {
  if (context_) return;
  // A failed creation is remembered, so later calls fail at once with the same text instead of
  // trying again.
  if (!contextFailure_.empty()) fail(kKRError_NoGLContext, contextFailure_);
  try {
    auto context = hasHost_ ? GLContext::createSharingWith(host_) : GLContext::createHeadless();
    if (!context->makeCurrent()) fail(kKRError_NoGLContext, "could not make the new OpenGL context current");
    context->checkCapabilities();
    context->releaseCurrent();
    // The context is stored only after the capability check passes; one that fails is destroyed
    // with the local pointer and is not visible through context().
    context_ = std::move(context);
  } catch (const std::exception& e) {
    contextFailure_ = e.what();
    foundation::logMessage("*** kiron: %s", contextFailure_.c_str());
    throw;
  }
}

// Creation on first use has no locking of its own, which is why the caller must hold the lock.
ContextResources& GPUAccessLock::resources() {
  if (!resources_) resources_ = std::make_unique<ContextResources>();
  return *resources_;
}

GPUAccessScope::GPUAccessScope(const char* caller) {
  auto& lock = GPUAccessLock::shared();
  if (!lock.begin(kDefaultAccessTimeout, caller)) {
    std::string why = lock.lastFailure();
    // The code is chosen from the message text, so this prefix must stay in step with the one
    // begin() writes. A text starting "timed out after 60.000 s" gives kKRError_NoGPUAccess; a
    // missing extension gives kKRError_NoGLContext.
    int32_t code = why.rfind("timed out", 0) == 0 ? kKRError_NoGPUAccess : kKRError_NoGLContext;
    fail(code, why);
  }
}

// Runs only when the constructor succeeded, so a begin that failed is not matched by an end.
GPUAccessScope::~GPUAccessScope() { GPUAccessLock::shared().end(); }

}  // namespace kiron
