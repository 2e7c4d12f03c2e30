// MainThreadDispatcher: work handed to the main thread without waiting.
//
// Any thread may `dispatchAsync`; the work runs the next time the main thread
// runs the idle work. `runIdleWork()` runs dispatched work first, then posts
// the notifications waiting in the default notification queue; a Qt host calls
// it from its event loop, tests call it directly.
#pragma once

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace foundation {

class MainThreadDispatcher {
 public:
  static MainThreadDispatcher& shared();

  void dispatchAsync(std::function<void()> work);
  // Runs the work dispatched so far; answers how many items ran.
  size_t runPending();
  size_t pendingCount() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::function<void()>> pending_;
};

// Runs pending main-thread work and posts idle notifications, repeating while
// either produces more; answers how many items ran in all. The calling thread
// becomes the main thread.
size_t runIdleWork();

// YES on the main thread: the thread that last ran the idle work, or before
// any did, the thread that started the process.
bool isMainThread();

}  // namespace foundation
