/*
 * Collects notifications under a mutex until postPending takes the whole list and sends it through
 * the centre.
 */
#include "platform/foundation/NotificationQueue.h"

namespace foundation {

NotificationQueue::NotificationQueue(NotificationCenter& center) : center_(center) {}

NotificationQueue& NotificationQueue::defaultQueue() {
  static NotificationQueue* queue = new NotificationQueue(NotificationCenter::defaultCenter());
  return *queue;
}

void NotificationQueue::enqueueWhenIdle(Notification n, unsigned mask) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (mask & (CoalesceOnName | CoalesceOnSender)) {
    for (const auto& p : pending_) {
      bool sameName = !(mask & CoalesceOnName) || p.name == n.name;
      // A test whose bit is off counts as passed: mask 2 compares objects alone, mask 3 needs both
      // to match.
      bool sameSender = !(mask & CoalesceOnSender) || p.object.get() == n.object.get();
      if (sameName && sameSender) return;
    }
  }
  pending_.push_back(std::move(n));
}

size_t NotificationQueue::postPending() {
  std::vector<Notification> batch;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Handlers run without the lock, so they can enqueue; what they add waits for the next call.
    batch.swap(pending_);
  }
  for (const auto& n : batch) center_.post(n);
  return batch.size();
}

size_t NotificationQueue::pendingCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pending_.size();
}

}  // namespace foundation
