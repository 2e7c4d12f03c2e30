/*
 * Queues work from other threads and runs it on the thread that calls runIdleWork, which thereby
 * becomes the main thread. Each round drains the dispatcher, then posts the default notification
 * queue. Rounds stop when neither had anything to do, or after 64.
 */
#include "platform/foundation/MainThreadDispatcher.h"

#include <atomic>

#include "platform/foundation/NotificationQueue.h"

namespace foundation {

namespace {

// Static initialisation runs on the thread that starts the process.
std::atomic<std::thread::id> gMainThread{std::this_thread::get_id()};

}  // namespace

bool isMainThread() { return std::this_thread::get_id() == gMainThread.load(); }

MainThreadDispatcher& MainThreadDispatcher::shared() {
  static MainThreadDispatcher* d = new MainThreadDispatcher();
  return *d;
}

void MainThreadDispatcher::dispatchAsync(std::function<void()> work) {
  std::lock_guard<std::mutex> lock(mutex_);
  pending_.push_back(std::move(work));
}

size_t MainThreadDispatcher::runPending() {
  std::vector<std::function<void()>> batch;
  {
    // Swapping the queue out lets the items run without the lock, so an item may call
    // dispatchAsync; what it adds waits for the next runPending.
    std::lock_guard<std::mutex> lock(mutex_);
    batch.swap(pending_);
  }
  for (auto& w : batch) w();
  return batch.size();
}

size_t MainThreadDispatcher::pendingCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pending_.size();
}

size_t runIdleWork() {
  gMainThread.store(std::this_thread::get_id());
  size_t total = 0;
  // Bounded, so work that keeps re-queueing itself cannot hang the caller.
  for (int round = 0; round < 64; ++round) {
    size_t n = MainThreadDispatcher::shared().runPending();
    n += NotificationQueue::defaultQueue().postPending();
    total += n;
    if (n == 0) break;
  }
  return total;
}

}  // namespace foundation
