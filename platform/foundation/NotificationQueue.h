// NotificationQueue: notifications posted when idle, coalesced.
//
// A queued notification waits until the idle work runs (`runIdleWork()`), then
// goes through the notification centre. Coalescing drops a new notification
// when one already waits with the same name (OnName) and, with OnSender as
// well, the same object.
#pragma once

#include <mutex>
#include <vector>

#include "platform/foundation/Notification.h"
#include "platform/foundation/NotificationCenter.h"

namespace foundation {

class NotificationQueue {
 public:
  enum Coalescing : unsigned { CoalesceNone = 0, CoalesceOnName = 1, CoalesceOnSender = 2 };

  explicit NotificationQueue(NotificationCenter& center);
  static NotificationQueue& defaultQueue();

  void enqueueWhenIdle(Notification notification, unsigned coalesceMask);
  // Posts every waiting notification, in the order they were queued.
  // Answers how many were posted.
  size_t postPending();
  size_t pendingCount() const;

 private:
  NotificationCenter& center_;
  mutable std::mutex mutex_;
  std::vector<Notification> pending_;
};

}  // namespace foundation
