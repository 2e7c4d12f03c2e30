// The sandbox stops runaway scripts, keeps its memory bounded and stays usable.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/orvscript/OVJSContainer.h"
#include "platform/orvscript/OVJSLimits.h"

using namespace orvscript;

namespace {

// Scripts that loop, recurse or allocate without end must be stopped with an error, after which
// the same container must still run ordinary code. The limits are static settings shared by all
// containers, so the fixture saves them, lowers the time limit to 200 ms and puts both back
// afterwards. Tests that change the memory limit do it before making the container, because a heap
// reads that limit when it is created. The last test covers loading both settings from the
// environment.
class LimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedTime_ = OVJSLimits::timeLimitMs();
    savedMemory_ = OVJSLimits::memoryLimitBytes();
    OVJSLimits::setTimeLimitMs(200);
  }
  // GoogleTest calls this even after a failed ASSERT ends the test body, so changed limits do not
  // reach later tests.
  void TearDown() override {
    OVJSLimits::setTimeLimitMs(savedTime_);
    OVJSLimits::setMemoryLimitBytes(savedMemory_);
  }
  int64_t savedTime_ = 0;
  int64_t savedMemory_ = 0;
};

struct RunawayCase {
  const char* label;
  const char* body;
  const char* errorText;  // a fragment of the error's description
  const char* limit;      // "time", "memory" or "" for an ordinary error
  // Rows may leave out this field and the next. The default equals the value in SetUp and the 200
  // ms named in the expected texts.
  int64_t timeLimitMs = 200;
  int64_t memoryLimitBytes = 0;  // 0: the default limit
};

// In "catch and retry" the script's own catch must not keep it alive. In the native call row, each
// join builds 100000 characters outside script code, and the time must still be noticed. The
// regexp has nested repeats and no b to find, so backtracking grows exponentially and the step
// limit ends it. In the recursion row, the + 1 keeps f() from being a tail call, so the stack
// really grows.
const RunawayCase kRunaways[] = {
    {"endless loop", "for(;;){}", "ran longer than the time limit of 200 ms", "time"},
    {"catch and retry", "for(;;){ try { for(;;){} } catch (e) {} }", "ran longer than the time limit of 200 ms",
     "time"},
    {"slow native call in a loop", "for (var i = 0; i < 2000; ++i) { new Array(100001).join('x'); }",
     "ran longer than the time limit of 200 ms", "time"},
    {"catastrophic regexp", "return /(a+)+b/.test('aaaaaaaaaaaaaaaaaaaaaaaaaaaa');", "RangeError: regexp step limit",
     ""},
    // Cases that stop on another limit get a time limit far beyond what they
    // need, so a slow (sanitized, loaded) machine cannot stop them by time.
    {"growing array", "var a = []; for (;;) { a.push('xxxxxxxxxxxxxxxx' + a.length); }",
     "used more than the memory limit of 8 MiB", "memory", 120000, 8 << 20},
    {"unbounded recursion", "function f() { return f() + 1; } return f();", "RangeError: callstack limit", "",
     120000},
};

// WithParamInterface adds only the parameter; TestWithParam would bring in a second
// ::testing::Test base beside the one from LimitsTest.
class RunawayTest : public LimitsTest, public ::testing::WithParamInterface<RunawayCase> {};

TEST_P(RunawayTest, StopsWithItsErrorAndTheHeapStaysUsable) {
  const RunawayCase& c = GetParam();
  // Both limits are set before the container is made, so its heap is created under them.
  OVJSLimits::setTimeLimitMs(c.timeLimitMs);
  if (c.memoryLimitBytes) OVJSLimits::setMemoryLimitBytes(c.memoryLimitBytes);
  OVJSContainer container("limits");
  ASSERT_TRUE(container.setScriptForKeyParameterNames(c.body, "run", {}));
  foundation::Value result;
  EXPECT_FALSE(container.executeScriptForKeyWithParametersResultPtr("run", {}, &result));
  foundation::Ref<foundation::Error> error = container.popLastError();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), 139100);
  EXPECT_NE(error->localizedDescription().find(c.errorText), std::string::npos) << error->localizedDescription();
  // Limit stops and ordinary errors share one code. This entry tells them apart: it names the
  // limit that was hit and is null for script errors such as a RangeError.
  const foundation::Value& limit = error->userInfo()["limit"];
  if (*c.limit)
    EXPECT_EQ(limit, foundation::Value(c.limit));
  else
    EXPECT_TRUE(limit.isNull());

  // Compiling and running again on the same heap shows that the stop left it usable, also after
  // the memory limit was reached.
  ASSERT_TRUE(container.setScriptForKeyParameterNames("return 1+1;", "sum", {}));
  ASSERT_TRUE(container.executeScriptForKeyWithParametersResultPtr("sum", {}, &result));
  EXPECT_EQ(result.doubleValue(), 2);
}

INSTANTIATE_TEST_SUITE_P(Sandbox, RunawayTest, ::testing::ValuesIn(kRunaways),
                         [](const auto& info) {
                           std::string name = info.param.label;
                           // Spaces are not allowed in test names, so "endless loop" becomes
                           // "endless_loop".
                           for (char& ch : name)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// Group 2 of the first match is "cascor". The second pattern scans 999 a's and a b and gives true,
// which is appended as text. Neither may hit the step limit.
TEST_F(LimitsTest, OrdinaryRegexpsStillWork) {
  OVJSContainer container("regexp");
  ASSERT_TRUE(container.setScriptForKeyParameterNames(
      "return /^(\\d+)-(\\w+)$/.exec('2026-cascor')[2] + /a+b/.test(new Array(1000).join('a') + 'b');", "run", {}));
  foundation::Value result;
  ASSERT_TRUE(container.executeScriptForKeyWithParametersResultPtr("run", {}, &result));
  EXPECT_EQ(result, foundation::Value("cascortrue"));
}

// Three runs of about 120 ms add up to 360 ms. A deadline set only once would stop the second run
// at 200 of its 240 ms.
TEST_F(LimitsTest, TheDeadlineIsArmedAgainAtEveryOutermostEntry) {
  OVJSContainer container("rearm");
  ASSERT_TRUE(container.setScriptForKeyParameterNames(
      "var end = Date.now() + 120; while (Date.now() < end) {} return 1;", "wait", {}));
  foundation::Value result;
  // Each entry alone stays below 200 ms; together they are above it.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(container.executeScriptForKeyWithParametersResultPtr("wait", {}, &result));
}

TEST_F(LimitsTest, TimeLimitPauseDoesNotCount) {
  OVJSContainer container("pause");
  OVJSInterpreter& interpreter = container.interpreter();
  OVJSRunError error;
  bool ok = interpreter.run(
      [&](duk_context*) {
        // The pause lasts as long as this variable, so it needs a name: an unnamed temporary would
        // end before the sleep. The 300 ms spent here would otherwise exceed the 200 ms limit.
        OVJSTimeLimitPause pause(&interpreter);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
      },
      &error);
  EXPECT_TRUE(ok) << error.description();
}

TEST_F(LimitsTest, MemoryLimitIsReadWhenTheHeapIsMade) {
  OVJSLimits::setMemoryLimitBytes(int64_t(8) << 20);
  OVJSContainer container("small");
  // The string doubles each round and would reach 2^23 bytes, the whole 8 MiB, after 23 rounds, so
  // the script stops there at the latest.
  ASSERT_TRUE(container.setScriptForKeyParameterNames("var s = 'x'; for (;;) { s = s + s; }", "run", {}));
  EXPECT_FALSE(container.executeScriptForKeyWithParametersResultPtr("run", {}, nullptr));
  foundation::Ref<foundation::Error> error = container.popLastError();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->localizedDescription(), "script stopped: it used more than the memory limit of 8 MiB");
  // The allocation that would cross the limit is refused, so the count stays within it even after
  // the failure.
  EXPECT_LE(container.interpreter().bytesInUse(), size_t(8) << 20);
}

// This test does not use the fixture, so it saves and restores the limits itself.
TEST(LimitsEnvironment, ReadsWholeNumbersAndIgnoresJunk) {
  int64_t savedTime = OVJSLimits::timeLimitMs();
  int64_t savedMemory = OVJSLimits::memoryLimitBytes();
  setenv("CASCOR_SCRIPT_TIME_LIMIT_MS", "350", 1);
  setenv("CASCOR_SCRIPT_MEMORY_LIMIT_MB", "12", 1);
  OVJSLimits::loadFromEnvironment();
  EXPECT_EQ(OVJSLimits::timeLimitMs(), 350);
  // The variable counts MiB while the setting is in bytes: 12 << 20 is 12582912.
  EXPECT_EQ(OVJSLimits::memoryLimitBytes(), int64_t(12) << 20);
  // Neither "1e3" nor "-4" is a plain whole number. Both are ignored, and the values loaded before
  // stay in force instead of going back to defaults.
  setenv("CASCOR_SCRIPT_TIME_LIMIT_MS", "1e3", 1);
  setenv("CASCOR_SCRIPT_MEMORY_LIMIT_MB", "-4", 1);
  OVJSLimits::loadFromEnvironment();
  EXPECT_EQ(OVJSLimits::timeLimitMs(), 350);
  EXPECT_EQ(OVJSLimits::memoryLimitBytes(), int64_t(12) << 20);
  unsetenv("CASCOR_SCRIPT_TIME_LIMIT_MS");
  unsetenv("CASCOR_SCRIPT_MEMORY_LIMIT_MB");
  OVJSLimits::setTimeLimitMs(savedTime);
  OVJSLimits::setMemoryLimitBytes(savedMemory);
}

}  // namespace
