// The GPU access lock: recursion on one thread, time-out against another
// thread, the holder text, and calls made without holding the lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "platform/kiron/KRRef.h"
#include "platform/kiron/KRSurface.h"
#include "platform/kiron/KRSurfaceAccess.h"

namespace {

// Copies the text into a string and releases the C buffer with kr_free, so callers have nothing to
// free. A null result becomes an empty string.
std::string accessText() {
  char* text = KRSurfaceBuildThreadAccessErrorString();
  std::string s = text ? text : "";
  kr_free(text);
  return s;
}

TEST(AccessLock, IsRecursiveOnOneThread) {
  ASSERT_TRUE(KRSurfaceBeginAccessOnThread(nullptr));
  // A zero time-out leaves no time to wait, so this succeeds only because the thread already holds
  // the lock.
  ASSERT_TRUE(KRSurfaceBeginAccessOnThreadWithTimeout(0.0, "nested"));
  EXPECT_TRUE(KRSurfaceThreadHasAccess());
  // This end matches the nested begin. The lock stays held until the outer begin is matched too.
  KRSurfaceEndAccessOnThread(nullptr);
  EXPECT_TRUE(KRSurfaceThreadHasAccess());
  KRSurfaceEndAccessOnThread(nullptr);
  EXPECT_FALSE(KRSurfaceThreadHasAccess());
  EXPECT_NE(accessText().find("is free"), std::string::npos);
}

TEST(AccessLock, SecondThreadTimesOutWhileHeldThenGetsIt) {
  ASSERT_TRUE(KRSurfaceBeginAccessOnThreadWithTimeout(1.0, "holder test"));
  // Runs on a second thread and reports whether it got the lock, how long it waited and the status
  // text. The text is read before any release, so it describes the attempt itself.
  auto attempt = [] {
    auto start = std::chrono::steady_clock::now();
    bool got = KRSurfaceBeginAccessOnThreadWithTimeout(0.2, "waiting thread");
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string text = accessText();
    if (got) KRSurfaceEndAccessOnThread(nullptr);
    return std::make_tuple(got, waited, text);
  };
  // launch::async forces a real second thread; a deferred call would run on this one, where the
  // recursive lock would be granted at once. Calling get() here finishes the attempt while the
  // lock is still held.
  auto [got, waited, text] = std::async(std::launch::async, attempt).get();
  EXPECT_FALSE(got);
  // The lower bound leaves a little slack for timer rounding below 0.2 s, and the upper one is
  // loose enough for a busy machine.
  EXPECT_GE(waited, 0.19);
  EXPECT_LT(waited, 5.0);
  EXPECT_NE(text.find("\"holder test\""), std::string::npos) << text;
  EXPECT_NE(text.find("timed out"), std::string::npos) << text;
  KRSurfaceEndAccessOnThread(nullptr);

  auto [gotLater, waitedLater, textLater] = std::async(std::launch::async, attempt).get();
  EXPECT_TRUE(gotLater) << textLater;
}

TEST(AccessLock, CallsWithoutTheLockTakeItForTheirDuration) {
  // The thread has to start without the lock, or the calls below would merely nest inside an
  // existing hold.
  ASSERT_FALSE(KRSurfaceThreadHasAccess());
  KRSurfaceRef surface = KRSurfaceCreate(2, 2, kKRPixelFormat_RGBA8, nullptr);
  ASSERT_NE(surface, nullptr);
  EXPECT_TRUE(KRSurfaceClear(surface, KRWhiteRGBA));
  EXPECT_FALSE(KRSurfaceThreadHasAccess());
  // Another thread can use the surface as well once the lock is free.
  auto other = std::async(std::launch::async, [surface] { return KRSurfaceClear(surface, KRZeroRGBA); });
  // Waiting here also keeps the surface alive until the other thread is done with it.
  EXPECT_TRUE(other.get());
  KRSurfaceRelease(surface);
}

TEST(AccessLock, UnbalancedEndIsLoggedNotFatal) {
  // No begin precedes this end, and the thread must still count as having no access afterwards.
  KRSurfaceEndAccessOnThread(nullptr);
  EXPECT_FALSE(KRSurfaceThreadHasAccess());
}

}  // namespace
