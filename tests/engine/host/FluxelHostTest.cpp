// Host properties: the first-use instance and its seeded key, merging, the
// fixed facts, missing keys, and reads while the host merges.
#include "engine/FluxelHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

using foundation::Dictionary;
using foundation::Value;

namespace {

const std::string kMacShared = "hostIsMacSharedPluginFramework";

// A host class whose fixed facts differ, to see which class the first call makes.
class WindowsTestHost : public FluxelHost {
 public:
  bool isMacSharedPluginFramework() const override { return false; }
  bool isPrivateWin32Process() const override { return true; }
};

// Runs `check` in a fresh copy of this program, where no host call has been
// made yet; `check` answers the text of its first failed expectation, or "".
void expectInFreshProcess(const std::function<std::string()>& check) {
  // In this style gtest starts the test program anew for the child instead of only forking it, so
  // static state such as the host instance does not exist yet there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::string failure = check();
        if (!failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());
        std::exit(failure.empty() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(FluxelHostFirstUseDeathTest, ActiveHostStartsWithTheSharedFrameworkKeyOnly) {
  expectInFreshProcess([] {
    FluxelHost* host = FluxelHost::activeHost();
    // Two calls have to answer the same pointer.
    if (!host || host != FluxelHost::activeHost()) return std::string("not one instance");
    if (!host->boolValueForKey(kMacShared)) return std::string("shared-framework key not YES");
    // This key was never set in the child, and an absent key reads as NO.
    if (host->boolValueForKey("hostIsAppleFxPlug") || host->isFxPlug()) return std::string("FxPlug not NO");
    if (!(host->propertiesDict() == Dictionary{{kMacShared, true}})) return std::string("unexpected dictionary");
    return std::string();
  });
}

TEST(FluxelHostFirstUseDeathTest, MergingFirstMakesTheInstanceBeforeMerging) {
  expectInFreshProcess([] {
    // No activeHost call comes before this one. The seeded key must still be in the result, so the
    // merge has to create and seed the instance first and then add to it.
    FluxelHost::setActiveHostProperties(Dictionary{{"hostSupportsLiveEvents", true}});
    Dictionary expected{{kMacShared, true}, {"hostSupportsLiveEvents", true}};
    if (!(FluxelHost::activeHost()->propertiesDict() == expected)) return std::string("unexpected dictionary");
    return std::string();
  });
}

TEST(FluxelHostFirstUseDeathTest, FirstCallMakesTheInstanceOfTheCallingClass) {
  expectInFreshProcess([] {
    // The template argument matters only for the call that makes the instance. Later calls, plain
    // or with another class, answer the existing one.
    FluxelHost* host = FluxelHost::activeHost<WindowsTestHost>();
    if (!dynamic_cast<WindowsTestHost*>(host)) return std::string("not the subclass");
    if (FluxelHost::activeHost() != host) return std::string("plain call made another instance");
    if (FluxelHost::activeHost<FluxelHost>() != host) return std::string("second class made another instance");
    // The seeded key follows the subclass's answer.
    if (host->boolValueForKey(kMacShared)) return std::string("seeded key ignores the subclass");
    if (!host->isPrivateWin32Process()) return std::string("subclass fact lost");
    return std::string();
  });
}

// The tests below share the process-wide instance; each puts back what it changed.
class FluxelHostTest : public testing::Test {
 protected:
  // A merge adds or overwrites keys but does not remove them, so only the shared key is put back
  // here. Other keys stay in the instance, which is why the tests use names of their own that
  // begin with "test.".
  void TearDown() override { FluxelHost::setActiveHostProperties(Dictionary{{kMacShared, true}}); }
  // Makes the instance if no earlier test in this process has done so.
  FluxelHost* host = FluxelHost::activeHost();
};

TEST_F(FluxelHostTest, KeyConstantsHaveTheirTexts) {
  const std::pair<const char*, const char*> keys[] = {
      {FluxelHostProperty_IsAppleFxPlug, "hostIsAppleFxPlug"},
      {FluxelHostProperty_IsMacSharedPluginFramework, "hostIsMacSharedPluginFramework"},
      {FluxelHostProperty_OSIsWindows, "hostOSIsWindows"},
      {FluxelHostProperty_SupportsCanvasItems, "hostSupportsCanvasItems"},
      {FluxelHostProperty_SupportsLiveEvents, "hostSupportsLiveEvents"},
  };
  for (auto [constant, text] : keys) EXPECT_STREQ(constant, text);
}

TEST_F(FluxelHostTest, MergedNOOverridesTheKeyButNotTheFixedFact) {
  // The key lives in the dictionary and can be overridden, while isMacSharedPluginFramework
  // answers from the class. After this merge the two disagree.
  FluxelHost::setActiveHostProperties(Dictionary{{kMacShared, false}});
  EXPECT_FALSE(host->boolValueForKey(kMacShared));
  EXPECT_TRUE(host->isMacSharedPluginFramework());
  EXPECT_FALSE(host->isPrivateWin32Process());
}

TEST_F(FluxelHostTest, SecondMergeKeepsKeysItDoesNotName) {
  FluxelHost::setActiveHostProperties(Dictionary{{"test.first", true}, {"test.shared", 1}});
  // "test.shared" goes from 1 to 0 because the later merge wins, and "test.first" survives because
  // this dictionary does not mention it.
  FluxelHost::setActiveHostProperties(Dictionary{{"test.shared", 0}, {"test.second", true}});
  EXPECT_TRUE(host->boolValueForKey("test.first"));
  EXPECT_TRUE(host->boolValueForKey("test.second"));
  EXPECT_FALSE(host->boolValueForKey("test.shared"));
  EXPECT_EQ(host->propertyForKey("test.shared"), Value(0));
  // Keys cannot be taken out again, so they are set to NO for the tests that follow.
  FluxelHost::setActiveHostProperties(Dictionary{{"test.first", false}, {"test.second", false}});
}

TEST_F(FluxelHostTest, ValuesReadAsTheirBooleanOrAsNone) {
  struct Case {
    const char* key;
    Value value;
    bool expected;
  };
  // The real 0.5 counts as YES, so a number is not cut to an integer first. Text is NO even when
  // it says "YES", and so is a dictionary.
  const Case cases[] = {
      {"test.yes", true, true},       {"test.no", false, false},  {"test.one", 1, true},
      {"test.real", 0.5, true},       {"test.zero", 0.0, false},  {"test.text", "YES", false},
      {"test.dict", Dictionary{}, false},
  };
  Dictionary merged;
  for (const Case& c : cases) merged.set(c.key, c.value);
  FluxelHost::setActiveHostProperties(merged);
  for (const Case& c : cases) {
    EXPECT_EQ(host->boolValueForKey(c.key), c.expected) << c.key;
    // The boolean is worked out on reading; the stored value comes back unchanged in its own type.
    EXPECT_EQ(host->propertyForKey(c.key), c.value) << c.key;
  }
  // An absent key and a stored NO both read as false. Only propertyForKey tells them apart, by
  // answering null.
  EXPECT_FALSE(host->boolValueForKey("test.absent"));
  EXPECT_TRUE(host->propertyForKey("test.absent").isNull());
}

TEST_F(FluxelHostTest, IsFxPlugFollowsItsKey) {
  FluxelHost::setActiveHostProperties(Dictionary{{FluxelHostProperty_IsAppleFxPlug, true}});
  EXPECT_TRUE(host->isFxPlug());
  FluxelHost::setActiveHostProperties(Dictionary{{FluxelHostProperty_IsAppleFxPlug, false}});
  EXPECT_FALSE(host->isFxPlug());
}

TEST_F(FluxelHostTest, PropertiesDictIsASnapshot) {
  Dictionary snapshot = host->propertiesDict();
  // The change goes to the caller's copy, so the host must not see the new key.
  snapshot.set("test.local", true);
  EXPECT_FALSE(host->boolValueForKey("test.local"));
}

TEST_F(FluxelHostTest, ReadersOnOtherThreadsSeeConsistentValuesWhileTheHostMerges) {
  constexpr int kKeys = 500;
  // Both variables are shared between the threads and so are atomic. Wrong reads are counted and
  // judged once after the join.
  std::atomic<bool> done{false};
  std::atomic<int> wrongReads{0};
  std::thread reader([&] {
    while (!done.load()) {
      // The merges below do not touch this key, so it must read YES throughout; a NO would mean
      // the reader saw a half-finished merge.
      if (!host->boolValueForKey(kMacShared)) ++wrongReads;
      (void)host->propertiesDict().size();
    }
  });
  // Each pass merges one new key, so the dictionary grows by 500 entries while the reader looks up
  // keys and copies it.
  for (int i = 0; i < kKeys; ++i) FluxelHost::setActiveHostProperties(Dictionary{{"test.key" + std::to_string(i), i}});
  done = true;
  // The reader uses this function's locals by reference and has to end before they are judged and
  // go out of scope.
  reader.join();
  EXPECT_EQ(wrongReads.load(), 0);
  // The last key, "test.key499", must hold 499, which shows that the final merge took effect
  // despite the concurrent reads.
  EXPECT_EQ(host->propertyForKey("test.key" + std::to_string(kKeys - 1)), Value(kKeys - 1));
}

}  // namespace
