// Separate sandboxes run in parallel; one sandbox entered from two threads serializes.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/orvscript/OVJSContainer.h"

using namespace orvscript;
using foundation::Value;

namespace {

// Containers are used from several threads in two ways: eight threads with a container each must
// all compute correct sums, and two threads sharing one container must take turns inside it.
// Worker threads record their outcome in atomics, and the main thread checks them after joining.
TEST(Threads, EightContainersOnEightThreads) {
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  // t is captured by value because the loop changes it while earlier threads already run.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t, &good] {
      OVJSContainer container("thread");
      if (!container.setScriptForKeyParameterNames(
              "var s = 0; for (var i = 0; i < 20000; ++i) { s += i % (n + 1); } return s;", "sum", {"n"}))
        return;
      Value result;
      for (int round = 0; round < 5; ++round)
        if (!container.executeScriptForKeyWithParametersResultPtr("sum", {Value(t)}, &result)) return;
      double expected = 0;
      for (int i = 0; i < 20000; ++i) expected += i % (t + 1);
      // A thread that returned early or got a wrong sum does not count here, so any failure leaves
      // the total below 8.
      if (result.doubleValue() == expected) ++good;
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(good.load(), 8);
}

TEST(Threads, OneContainerFromTwoThreadsSerializes) {
  OVJSContainer container("shared");
  ASSERT_TRUE(container.setConstructorScript("this.inside = 0; this.most = 0;"));
  ASSERT_TRUE(container.construct());
  // inside counts the scripts currently running and most keeps its peak. The 20 ms wait gives the
  // other thread time to enter; an overlap would raise most to 2.
  ASSERT_TRUE(container.setScriptForKeyParameterNames(
      "this.inside++; if (this.inside > this.most) this.most = this.inside;"
      "var end = Date.now() + 20; while (Date.now() < end) {} this.inside--; return this.most;",
      "work", {}));
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i)
        if (!container.executeScriptForKeyWithParametersResultPtr("work", {}, nullptr)) ++failures;
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(container.jsConstructedThis()->valueForKey("most"), std::optional<Value>(Value(1.0)));
}

}  // namespace
