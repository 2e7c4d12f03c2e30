/*
 * Exercises observer filtering and removal in the notification center, coalescing in the queue
 * that posts to it, and work dispatched to the main thread. Queued notifications and dispatched
 * work wait until the test runs them explicitly, so each test can check that nothing happened
 * before that point.
 */
#include <gtest/gtest.h>

#include "platform/foundation/MainThreadDispatcher.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/NotificationQueue.h"

using namespace foundation;

namespace {

TEST(NotificationCenter, FiltersByNameAndObject) {
  NotificationCenter center;
  auto a = make<Object>();
  auto b = make<Object>();
  std::vector<std::string> seen;
  auto t1 = center.addObserver("N", a.get(), [&](const Notification& n) { seen.push_back("a:" + n.name); });
  // An empty name and a null object act as wildcards, so this observer sees all three posts, while
  // the first one sees only "N" from a.
  auto t2 = center.addObserver("", nullptr, [&](const Notification& n) { seen.push_back("any:" + n.name); });
  center.post("N", a.get());
  center.post("N", b.get());
  center.post("M", a.get());
  EXPECT_EQ(seen, (std::vector<std::string>{"a:N", "any:N", "any:N", "any:M"}));
  center.removeObserver(t1);
  center.removeObserver(t2);
  seen.clear();
  center.post("N", a.get());
  EXPECT_TRUE(seen.empty());
}

TEST(NotificationCenter, ObserverRemovedDuringPostIsNotCalled) {
  NotificationCenter center;
  NotificationCenter::Token second = 0;
  int calls = 0;
  // The token is captured by reference because the second observer is registered only afterwards;
  // by the time of the post it holds the real value.
  center.addObserver("N", nullptr, [&](const Notification&) { center.removeObserver(second); });
  second = center.addObserver("N", nullptr, [&](const Notification&) { ++calls; });
  center.post("N", nullptr);
  EXPECT_EQ(calls, 0);
}

TEST(NotificationQueue, CoalescesManyIntoOne) {
  NotificationCenter center;
  NotificationQueue queue(center);
  auto sender = make<Object>();
  auto other = make<Object>();
  int bySender = 0, byName = 0;
  center.addObserver("UI", nullptr, [&](const Notification&) { ++bySender; });
  center.addObserver("Full", nullptr, [&](const Notification&) { ++byName; });
  for (int i = 0; i < 50; ++i) {
    queue.enqueueWhenIdle({"UI", sender, {}}, NotificationQueue::CoalesceOnName | NotificationQueue::CoalesceOnSender);
    // Senders alternate between two objects, yet the 50 requests merge into one because only the
    // name is compared.
    queue.enqueueWhenIdle({"Full", i % 2 ? sender : other, {}}, NotificationQueue::CoalesceOnName);
  }
  queue.enqueueWhenIdle({"UI", other, {}}, NotificationQueue::CoalesceOnName | NotificationQueue::CoalesceOnSender);
  EXPECT_EQ(bySender, 0) << "nothing posts before the idle work runs";
  // Three remain: "UI" from sender, "UI" from other, and "Full".
  EXPECT_EQ(queue.postPending(), 3u);
  EXPECT_EQ(bySender, 2);
  EXPECT_EQ(byName, 1);
}

TEST(MainThreadDispatcher, RunsDispatchedWorkWhenIdle) {
  int ran = 0;
  MainThreadDispatcher::shared().dispatchAsync([&] {
    ++ran;
    // Work added while idle work is running is handled in the same run, so runIdleWork counts 2.
    MainThreadDispatcher::shared().dispatchAsync([&] { ++ran; });
  });
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(runIdleWork(), 2u);
  EXPECT_EQ(ran, 2);
}

}  // namespace
