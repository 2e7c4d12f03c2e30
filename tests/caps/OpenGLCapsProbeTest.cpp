// CheckOpenGLCaps and HaveOpenGLCapsChanged against a fake provider: what a
// record holds, the display cap, the current context, clamping and change
// detection.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/OpenGLCaps.h"
#include "engine/OpenGLCapsProbe.h"
#include "tests/caps/FakeOpenGLCapsProvider.h"

namespace {

using Renderer = OpenGLCapsProvider::RendererInfo;
constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();

// Installs a fresh fake for each test by its address. TearDown takes it out again before the
// member is destroyed, so the probe is not left with a dangling pointer.
class CapsProbe : public testing::Test {
 protected:
  void SetUp() override { setOpenGLCapsProvider(&fake_); }
  void TearDown() override { setOpenGLCapsProvider(nullptr); }

  void addDisplays(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) fake_.displays.push_back(FakeOpenGLCapsProvider::typicalDisplay(i));
  }
  // Records prefilled with 0xAB so untouched bytes show.
  static std::vector<OpenGLCapsRecord> garbage(size_t n) {
    std::vector<OpenGLCapsRecord> records(n);
    std::memset(records.data(), 0xAB, n * sizeof(OpenGLCapsRecord));
    return records;
  }
  // Compares the raw bytes, so a single changed byte anywhere in the record counts as a write.
  static bool untouched(const OpenGLCapsRecord& r) {
    const auto* b = reinterpret_cast<const uint8_t*>(&r);
    for (size_t i = 0; i < sizeof r; ++i)
      if (b[i] != 0xAB) return false;
    return true;
  }
  std::vector<OpenGLCapsRecord> check(uint32_t max) {
    auto records = garbage(max);
    // A start value no test expects: if the probe failed to store a count, the result would have
    // 99 records and the callers' size checks would fail.
    uint32_t count = 99;
    CheckOpenGLCaps(max, records.data(), &count);
    records.resize(count);
    return records;
  }

  FakeOpenGLCapsProvider fake_;
};

TEST_F(CapsProbe, RecordHoldsDisplayRendererAndContextValues) {
  FakeDisplay d = FakeOpenGLCapsProvider::typicalDisplay(3);
  // The fractions tell the conversions apart: -1280.7 becomes -1280 when truncated, but -1281 when
  // rounded or floored.
  d.bounds = {-1280.7, 200.2, 1279.9, 1023.5};
  d.mode.refreshRate = 59.94;
  // The accelerated renderer to pick stands between one that isn't accelerated and another that
  // is, so taking simply the first or the last would give 0x111 or 0x333.
  d.renderers = std::vector<Renderer>{{0x111, false, true, 1, 1}, {0x222, true, true, 64u << 20, 32u << 20},
                                      {0x333, true, false, 2, 2}};
  // Longer than the field: 255 characters are kept, and the string built from the field below also
  // needs the terminator after them.
  d.strings[0x1F01] = std::string(300, 'R');
  fake_.displays = {d};
  const auto records = check(1);
  ASSERT_EQ(records.size(), 1u);
  const OpenGLCapsRecord& r = records[0];
  EXPECT_EQ(r.displayID, d.id);
  EXPECT_EQ(r.openGLDisplayMask, d.mask);
  EXPECT_EQ(r.originX, -1280);  // truncated, not rounded
  EXPECT_EQ(r.originY, 200);
  EXPECT_EQ(r.width, 1279);
  EXPECT_EQ(r.height, 1023);
  EXPECT_EQ(r.bitsPerPixel, 32);
  // Unlike the bounds, the refresh rate is rounded: 59.94 becomes 60, where truncation would give
  // 59.
  EXPECT_EQ(r.refreshRate, 60);
  EXPECT_EQ(r.rendererID, 0x222);  // the first accelerated one
  EXPECT_EQ(r.fullScreen, 1);
  EXPECT_EQ(r.videoMemory, 64 << 20);
  EXPECT_EQ(r.textureMemory, 32 << 20);
  EXPECT_EQ(std::string(r.renderer), std::string(255, 'R'));
  EXPECT_STREQ(r.vendor, "Fake Vendor");
  EXPECT_STREQ(r.version, "2.1 Fake");
  EXPECT_EQ(r.glVersion, 0x0210);
  EXPECT_EQ(r.maxTextureUnits, 8);
  EXPECT_EQ(r.maxTextureSize, 8192);
  EXPECT_EQ(r.max3DTextureSize, 2048);
  EXPECT_EQ(r.maxCubeMapTextureSize, 4096);
  EXPECT_EQ(r.arbFragmentProgram, 1);
  // The record started as 0xAB bytes, so zeros here prove that the probe clears the reserved
  // fields rather than skipping them.
  for (uint8_t b : r.reserved0) EXPECT_EQ(b, 0);
  for (uint8_t b : r.reserved1) EXPECT_EQ(b, 0);
  EXPECT_EQ(r.reserved2, 0);
}

TEST_F(CapsProbe, MissingModeValuesAndRenderers) {
  FakeDisplay d = FakeOpenGLCapsProvider::typicalDisplay(0);
  d.mode = {};
  d.renderers = std::vector<Renderer>{{0x111, false, true, 1, 1}};  // none accelerated
  fake_.displays = {d};
  const auto records = check(1);
  ASSERT_EQ(records.size(), 1u);
  // An absent depth is stored as -1, while an absent refresh rate is stored as 0.
  EXPECT_EQ(records[0].bitsPerPixel, -1);
  EXPECT_EQ(records[0].refreshRate, 0);
  EXPECT_EQ(records[0].rendererID, 0);
  EXPECT_EQ(records[0].fullScreen, 0);
  EXPECT_EQ(records[0].videoMemory, 0);
  EXPECT_STREQ(records[0].vendor, "Fake Vendor");  // the context is still probed
}

// One run of the probe: how many displays exist, how many records are asked for, whether the
// platform keeps to the maximum it is given, and the count expected back.
struct CapCase {
  uint32_t displays;
  uint32_t wanted;
  bool platformHonoursMax;
  uint32_t expected;
};

TEST_F(CapsProbe, AtMost32DisplaysAndNoMoreThanWanted) {
  // With 40 displays the count is 32 for 0 or 64 wanted, even if the platform returns all 40, so
  // the probe has to apply the cap itself. Wanting 5 lowers it to 5. Wanting 0 means no limit of
  // the caller's own, so 3 displays count as 3.
  const CapCase cases[] = {{40, 0, true, 32}, {40, 0, false, 32}, {40, 64, true, 32}, {40, 64, false, 32},
                           {40, 5, true, 5},  {3, 10, true, 3},   {3, 0, true, 3},    {0, 0, true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.displays << " displays, " << c.wanted << " wanted");
    fake_.displays.clear();
    addDisplays(c.displays);
    fake_.honourMaxCount = c.platformHonoursMax;
    // Keeps one record even when none is wanted, so there is something to show that a counting
    // call writes nothing.
    auto records = garbage(std::max<uint32_t>(c.wanted, 1));
    uint32_t count = 99;
    CheckOpenGLCaps(c.wanted, records.data(), &count);
    EXPECT_EQ(count, c.expected);
    // The count and the number of records written differ when 0 are wanted: 40 displays give a
    // count of 32 but no filled record. For 64 wanted, records 0 to 31 are filled and 32 to 63
    // must keep their 0xAB bytes.
    const uint32_t filled = c.wanted == 0 ? 0 : count;
    for (uint32_t i = 0; i < records.size(); ++i) EXPECT_EQ(untouched(records[i]), i >= filled) << "record " << i;
  }
}

TEST_F(CapsProbe, NothingFilledWithoutRecordsOrDisplays) {
  addDisplays(2);
  uint32_t count = 99;
  // Asking for records without a place to put them stores 0, not the 2 displays that exist.
  CheckOpenGLCaps(4, nullptr, &count);
  EXPECT_EQ(count, 0u);
  CheckOpenGLCaps(0, nullptr, &count);
  EXPECT_EQ(count, 2u);  // counting needs no records
  CheckOpenGLCaps(4, nullptr, nullptr);  // no count to store: nothing happens

  auto records = garbage(1);
  CheckOpenGLCaps(1, records.data(), nullptr);
  EXPECT_TRUE(untouched(records[0]));
  // A list that can't be read and a list that is empty both end in a stored count of 0 and an
  // untouched record.
  fake_.listUnavailable = true;
  count = 99;
  CheckOpenGLCaps(1, records.data(), &count);
  EXPECT_EQ(count, 0u);
  fake_.listUnavailable = false;
  fake_.displays.clear();
  count = 99;
  CheckOpenGLCaps(1, records.data(), &count);
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(untouched(records[0]));
}

// Displays 1, 2 and 3 each fail at a later step than the one before: no pixel format, no context,
// and a context that can't be made current. Displays 0 and 4 succeed, which also shows that a
// failure doesn't stop the loop or spoil the next display.
TEST_F(CapsProbe, PutsBackTheCurrentContextOnEveryPath) {
  addDisplays(5);
  fake_.displays[1].hasPixelFormat = false;
  fake_.displays[2].canCreateContext = false;
  fake_.displays[3].canMakeCurrent = false;
  // -5 stands for a context of the host's own and 0 for none; both must come back.
  for (int hostContext : {-5, 0}) {
    SCOPED_TRACE(hostContext);
    fake_.currentContext = hostContext;
    fake_.restores = 0;
    const auto records = check(5);
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(fake_.currentContext, hostContext);
    // One restore per display, failed ones included. The live count of 0 covers display 3 too,
    // whose context was created but never became current.
    EXPECT_EQ(fake_.restores, 5);
    EXPECT_EQ(fake_.liveContexts, 0);
    for (size_t i : {0u, 4u}) EXPECT_EQ(std::string(records[i].renderer), "Fake Renderer " + std::to_string(i));
    for (size_t i : {1u, 2u, 3u}) {
      EXPECT_EQ(records[i].displayID, fake_.displays[i].id);  // display part still written
      // The renderer list is read without a context, so its values are present even where the GL
      // part stays empty.
      EXPECT_EQ(records[i].rendererID, int32_t(0x20000 + i));
      EXPECT_EQ(records[i].renderer[0], '\0');
      EXPECT_EQ(records[i].glVersion, 0);
      EXPECT_EQ(records[i].maxTextureSize, 0);
      EXPECT_EQ(records[i].arbFragmentProgram, 0);
    }
  }
}

TEST_F(CapsProbe, MemorySizesClampInsteadOfWrapping) {
  // The pair at kInt32Max and one above it checks the exact edge: 2147483647 is stored as it is,
  // and 2147483648 is lowered to 2147483647.
  const struct {
    uint64_t bytes;
    int32_t stored;
  } cases[] = {{0, 0},
               {1u << 30, 1 << 30},
               {uint64_t(kInt32Max), kInt32Max},
               {uint64_t(kInt32Max) + 1, kInt32Max},
               {uint64_t(4) << 30, kInt32Max},  // would wrap to 0
               {uint64_t(8) << 30, kInt32Max},
               {std::numeric_limits<uint64_t>::max(), kInt32Max}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    FakeDisplay d = FakeOpenGLCapsProvider::typicalDisplay(0);
    d.renderers = std::vector<Renderer>{{7, true, true, c.bytes, c.bytes}};
    fake_.displays = {d};
    const auto records = check(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].videoMemory, c.stored);
    EXPECT_EQ(records[0].textureMemory, c.stored);
    // The comparison has to clamp the live size as well; otherwise 4 GiB would differ from the
    // stored 2147483647 on every call.
    EXPECT_FALSE(HaveOpenGLCapsChanged(records.data(), 1));  // the clamped value is not a change
  }
}

// One step of before and after: the first function shapes the state that gets recorded, the second
// alters the live state that the records are compared with.
struct ChangeCase {
  const char* name;
  std::function<void(FakeOpenGLCapsProvider&)> before;  // applied before the records are made
  std::function<void(FakeOpenGLCapsProvider&)> after;   // applied before comparing
  bool changed;
};

TEST_F(CapsProbe, ChangeDetection) {
  using F = FakeOpenGLCapsProvider;
  auto nothing = [](F&) {};
  // The explicit reference return matters: a plain auto would return a copy, and the edits below
  // would not reach the fake.
  auto first = [](F& f) -> FakeDisplay& { return f.displays[0]; };
  // Changes count only after conversion: a width of 1920.7 is still 1920, and 59.94 and 60.3 Hz
  // both round to 60. Swapping two displays is a change because records are compared by position.
  // Losing the renderer list or its accelerated entry is not a change, though a different
  // identifier or video memory size is.
  const ChangeCase cases[] = {
      {"unchanged", nothing, nothing, false},
      {"display unplugged", nothing, [](F& f) { f.displays.pop_back(); }, true},
      {"display added", nothing, [](F& f) { f.displays.push_back(F::typicalDisplay(9)); }, true},
      {"order swapped", nothing, [](F& f) { std::swap(f.displays[0], f.displays[1]); }, true},
      {"identifier", nothing, [&](F& f) { first(f).id = 0x77; }, true},
      {"display mask", nothing, [&](F& f) { first(f).mask = 0x80; }, true},
      {"width", nothing, [&](F& f) { first(f).bounds.width = 1280; }, true},
      {"height", nothing, [&](F& f) { first(f).bounds.height = 720; }, true},
      {"origin x", nothing, [&](F& f) { first(f).bounds.originX = 10; }, true},
      {"origin y", nothing, [&](F& f) { first(f).bounds.originY = -10; }, true},
      {"fraction of a pixel", nothing, [&](F& f) { first(f).bounds.width = 1920.7; }, false},
      {"bits per pixel", nothing, [&](F& f) { first(f).mode.bitsPerPixel = 16; }, true},
      {"no bits per pixel either time", [&](F& f) { first(f).mode.bitsPerPixel.reset(); }, nothing, false},
      {"bits per pixel lost", nothing, [&](F& f) { first(f).mode.bitsPerPixel.reset(); }, true},
      {"refresh rate", nothing, [&](F& f) { first(f).mode.refreshRate = 75.0; }, true},
      {"same rounded refresh", [&](F& f) { first(f).mode.refreshRate = 59.94; },
       [&](F& f) { first(f).mode.refreshRate = 60.3; }, false},
      {"renderer identifier", nothing, [&](F& f) { (*first(f).renderers)[0].rendererID = 5; }, true},
      {"video memory", nothing, [&](F& f) { (*first(f).renderers)[0].videoMemory = 1; }, true},
      {"texture memory is not compared", nothing, [&](F& f) { (*first(f).renderers)[0].textureMemory = 1; },
       false},
      {"texts are not compared", nothing, [&](F& f) { first(f).strings[0x1F01] = "Other"; }, false},
      {"renderers unavailable", nothing, [&](F& f) { first(f).renderers.reset(); }, false},
      {"no accelerated renderer now", nothing, [&](F& f) { (*first(f).renderers)[0].accelerated = false; },
       false},
      {"display list unavailable", nothing, [](F& f) { f.listUnavailable = true; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Assigning over the fake clears the previous case's edits but keeps its address, so the
    // provider installed in SetUp stays valid.
    fake_ = FakeOpenGLCapsProvider();
    addDisplays(3);
    c.before(fake_);
    const auto records = check(8);
    ASSERT_EQ(records.size(), 3u);
    c.after(fake_);
    // The count passed stays 3 in every case, so an added or unplugged display shows as 4 or 2
    // live displays against 3 records.
    EXPECT_EQ(HaveOpenGLCapsChanged(records.data(), 3), c.changed ? 1 : 0);
  }
}

TEST_F(CapsProbe, NoRecordsCountAsChanged) {
  addDisplays(1);
  const auto records = check(1);
  EXPECT_EQ(HaveOpenGLCapsChanged(nullptr, 1), 1);
  EXPECT_EQ(HaveOpenGLCapsChanged(records.data(), 0), 1);
  // The same record with its proper count is unchanged, so the two results above come from the
  // missing pointer and the zero count alone.
  EXPECT_EQ(HaveOpenGLCapsChanged(records.data(), 1), 0);
}

}  // namespace
