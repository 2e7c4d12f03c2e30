// The library's extensions to the C interface, on the static library.
#include <gtest/gtest.h>
#include "tests/support/TestTempFolder.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "cascor/CascorC.h"
#include "cascor/CascorCExtensions.h"
#include "platform/kiron/KRMap.h"
#include "tests/engine/capi/CascorCTestSupport.h"

using capitest::Record;

namespace {

const char* const kInvertDescription = "{\"rootNode\": {\"nodeClass\": \"Invert\"}}";

// Returns an effect that the caller must release, or null when creation failed. EXPECT does not
// stop the helper, so its callers check the result with ASSERT before using it.
CascorEffectRef invertEffect() {
  KRMapRef map = KRMapCreateFromJSON(kInvertDescription);
  EXPECT_TRUE(map);
  CascorEffectRef effect = CascorEffectCreateFromProperties(map, nullptr);
  // The map is destroyed before the effect is used, so the effect must not lean on it after
  // creation.
  KRMapDestroy(map);
  return effect;
}

std::string temp(const std::string& name) { return cascor_test::testTempPath(name); }

}  // namespace

TEST(CascorCExtensions, NullHandlesAreAnsweredAsMissingArguments) {
  EXPECT_EQ(CascorEffectGetNodeCount(nullptr), -1);
  EXPECT_EQ(CascorEffectGetPassCount(nullptr), -1);
  {
    Record record;
    EXPECT_EQ(CascorEffectCopyProgramText(nullptr, &record), nullptr);
    EXPECT_EQ(record.err.code, 52202);
  }
  {
    Record record;
    EXPECT_FALSE(CascorEffectWriteToFileAtUTF8Path(nullptr, "/tmp/x.cascor", &record));
    EXPECT_EQ(record.err.code, 53001);
  }
  // A missing path reports nothing, as an empty one does.
  Record record;
  // One record serves both calls, so the zero code checked afterwards shows that neither wrote an
  // error; a caller has just the null result to go by.
  EXPECT_EQ(CascorEffectCreateFromFileAtUTF8Path(nullptr, &record), nullptr);
  EXPECT_EQ(CascorEffectCreateFromFileAtUTF8Path("", &record), nullptr);
  EXPECT_EQ(record.err.code, 0);
}

TEST(CascorCExtensions, UTF8PathsRoundTripADocument) {
  CascorEffectRef effect = invertEffect();
  ASSERT_TRUE(effect);
  // The name mixes characters of two, three and four UTF-8 bytes. The last needs a surrogate pair
  // in UTF-16, so a conversion that handles single units alone would lose it.
  const std::string path = temp("invert \xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xA8.cascor");  // é € and an emoji
  Record record;
  ASSERT_TRUE(CascorEffectWriteToFileAtUTF8Path(effect, path.c_str(), &record)) << record.description();
  CascorEffectRef again = CascorEffectCreateFromFileAtUTF8Path(path.c_str(), &record);
  ASSERT_TRUE(again) << record.description();
  EXPECT_EQ(CascorEffectGetNodeCount(again), CascorEffectGetNodeCount(effect));
  CascorEffectRelease(again);
  std::remove(path.c_str());

  // A path that is not UTF-8 is an empty one, as the UTF-16 call sees it.
  EXPECT_FALSE(CascorEffectWriteToFileAtUTF8Path(effect, "/tmp/bad\xFF.cascor", &record));
  EXPECT_EQ(record.err.code, 53001);
  EXPECT_EQ(CascorEffectCreateFromFileAtUTF8Path("/tmp/bad\xFF.cascor", nullptr), nullptr);

  Record missing;
  EXPECT_EQ(CascorEffectCreateFromFileAtUTF8Path("/nonexistent/effect.cascor", &missing), nullptr);
  EXPECT_EQ(missing.err.code, 52002);
  EXPECT_EQ(missing.location(), "CascorEffectCreateFromFileAtPath");
  CascorEffectRelease(effect);
}

TEST(CascorCExtensions, PropertyListsBecomeMapsOnlyWhenTheyAreDictionaries) {
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>rootNode</key><dict>"
      "<key>nodeClass</key><string>Invert</string></dict></dict></plist>";
  KRMapRef map = CascorMapCreateFromPropertyListData(xml.data(), xml.size(), nullptr);
  ASSERT_TRUE(map);
  EXPECT_EQ(KRMapGetCount(map), 1);
  CascorEffectRef effect = CascorEffectCreateFromProperties(map, nullptr);
  KRMapDestroy(map);
  ASSERT_TRUE(effect);
  // The document names one node, yet the effect counts two, so this count is not the number of
  // nodes written in the source.
  EXPECT_EQ(CascorEffectGetNodeCount(effect), 2);
  CascorEffectRelease(effect);

  const std::string array = "<plist version=\"1.0\"><array><string>x</string></array></plist>";
  // The third case is given its length because a string built from the bare literal would stop at
  // the leading zero byte and become empty data, which has an error text of its own below.
  const std::string cases[] = {array, "not a property list", std::string("\0\1", 2)};
  for (const std::string& bytes : cases) {
    Record record;
    EXPECT_EQ(CascorMapCreateFromPropertyListData(bytes.data(), bytes.size(), &record), nullptr) << bytes;
    EXPECT_EQ(record.err.code, 52012) << bytes;
    EXPECT_EQ(record.location(), "CascorMapCreateFromPropertyListData");
  }
  Record empty;
  EXPECT_EQ(CascorMapCreateFromPropertyListData(nullptr, 0, &empty), nullptr);
  EXPECT_EQ(empty.description(), "data is empty");
}

TEST(CascorCExtensions, ProgramTextAndCountsOfOneAndOfSeveralPasses) {
  CascorEffectRef single = invertEffect();
  ASSERT_TRUE(single);
  char* text = CascorEffectCopyProgramText(single, nullptr);
  ASSERT_TRUE(text);
  // rfind with position 0 can match at the start alone, so this is a prefix test: 0 when the text
  // opens with the header line, npos otherwise.
  EXPECT_EQ(std::string(text).rfind("!!ARBfp1.0\n", 0), 0u) << text;
  kr_free(text);
  EXPECT_EQ(CascorEffectGetPassCount(single), 1);
  CascorEffectRelease(single);

  // A plug-in node (its plug-in not installed here) renders in passes of its own.
  CascorEffectRef multi = CascorEffectCreateFromFileAtUTF8Path(CASCOR_TEST_PLUGIN_DOCUMENT, nullptr);
  ASSERT_TRUE(multi);
  Record refused;
  // An effect that needs passes of its own is refused as a single shader with 52201, yet the count
  // calls below still answer for it.
  EXPECT_EQ(CascorEffectCreateShader(multi, &refused), nullptr);
  EXPECT_EQ(refused.err.code, 52201);
  EXPECT_GE(CascorEffectGetPassCount(multi), 1);  // planned, not refused
  EXPECT_EQ(CascorEffectGetNodeCount(multi), 2);
  Record record;
  text = CascorEffectCopyProgramText(multi, &record);
  // Both outcomes are accepted, but result and code must agree: text with an untouched code, or
  // null with 52202, the code a null handle gets as well.
  if (text) {
    EXPECT_EQ(record.err.code, 0);
    kr_free(text);
  } else {
    EXPECT_EQ(record.err.code, 52202);
  }
  CascorEffectRelease(multi);
}

TEST(CascorCExtensions, ResourceFolderFollowsTheEnvironment) {
  ::setenv("CASCOR_RESOURCES", "/some/resources", 1);
  EXPECT_STREQ(CascorResourceFolder(), "/some/resources");
  ::unsetenv("CASCOR_RESOURCES");
  // The folder is looked up again at this call, so the change to the environment shows at once;
  // with the variable gone, the library has to give some non-empty folder of its own.
  const std::string fallback = CascorResourceFolder();
  EXPECT_FALSE(fallback.empty());
  EXPECT_NE(fallback, "/some/resources");
}
