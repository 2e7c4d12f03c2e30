/*
 * Checks a defaults store that layers set values over registered fallbacks, first in memory and
 * then backed by a file. Lookups try the set value and fall back to the registered one, while only
 * set values are persisted. The file test writes with one instance, reads with a second and then
 * damages the file for a third, so its blocks must run in this order.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/foundation/FileIO.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"

using namespace foundation;

namespace {

TEST(UserDefaults, SetValuesWinOverRegisteredOnes) {
  UserDefaults defaults;
  defaults.registerDefaults(Dictionary{{"FluxelRecentlyUsedNodes", Array{}},
                                       {"FluxelUIPref_LiveModeEnabledByDefault", false},
                                       {"FluxelUIPref_ShakeLooseInCompViewEnabled", true},
                                       {"count", "12"}});
  EXPECT_TRUE(defaults.boolForKey("FluxelUIPref_ShakeLooseInCompViewEnabled"));
  EXPECT_EQ(defaults.integerForKey("count"), 12) << "text reads as a number";
  EXPECT_EQ(*defaults.arrayForKey("FluxelRecentlyUsedNodes"), Array{});
  // A stored false still has to hide the registered true; a lookup that took false for "not set"
  // would fail the check below.
  defaults.setBool(false, "FluxelUIPref_ShakeLooseInCompViewEnabled");
  defaults.setObject(Array{"FluxelOpNode_Add"}, "FluxelRecentlyUsedNodes");
  EXPECT_FALSE(defaults.boolForKey("FluxelUIPref_ShakeLooseInCompViewEnabled"));
  EXPECT_EQ(*defaults.arrayForKey("FluxelRecentlyUsedNodes"), Array{"FluxelOpNode_Add"});
  // The two are the bool and the array set above; the four registered keys do not count.
  EXPECT_EQ(defaults.persistentValues().size(), 2u) << "registered values are not stored";
  defaults.removeObjectForKey("FluxelUIPref_ShakeLooseInCompViewEnabled");
  EXPECT_TRUE(defaults.boolForKey("FluxelUIPref_ShakeLooseInCompViewEnabled")) << "the registered value shows again";

  EXPECT_FALSE(defaults.stringForKey("missing"));
  EXPECT_FALSE(defaults.dictionaryForKey("FluxelRecentlyUsedNodes")) << "wrong type reads as none";
  defaults.setDouble(0.5, "d");
  // Conversion works in this direction as well: a stored number reads back as text.
  EXPECT_EQ(*defaults.stringForKey("d"), "0.5");
  EXPECT_FALSE(defaults.setObject(Value(make<Object>()), "object")) << "only property lists are stored";
}

TEST(UserDefaults, FileBackedValuesSurviveAndBadFilesStartEmpty) {
  char tmpl[] = "/tmp/foundation-defaults-XXXXXX";
  // mkdtemp replaces the X characters in place, so the template has to be a writable array and not
  // a string literal.
  ASSERT_TRUE(mkdtemp(tmpl));
  // The Cascor folder does not exist yet, so the store has to create it when it saves.
  std::string path = std::string(tmpl) + "/Cascor/UserDefaults.plist";
  {
    // The scope ends this instance before the next one opens the path. No save is called, so the
    // values must be in the file by then.
    UserDefaults defaults(path);
    defaults.registerDefaults(Dictionary{{"r", 1}});
    defaults.setInteger(42, "answer");
    defaults.setObject(Dictionary{{"k", "v"}}, "dict");
  }
  {
    UserDefaults defaults(path);
    EXPECT_EQ(defaults.integerForKey("answer"), 42);
    EXPECT_EQ(*defaults.dictionaryForKey("dict"), (Dictionary{{"k", "v"}}));
    EXPECT_TRUE(defaults.objectForKey("r").isNull()) << "registered values were not written";
  }
  ASSERT_TRUE(FileIO::writeFile(path, "not a plist", FileIO::WriteMode::InPlace, nullptr));
  // Capture has to start before the constructor below, which is where the unreadable file is
  // reported.
  LogCapture log;
  UserDefaults broken(path);
  EXPECT_TRUE(broken.persistentValues().empty());
  EXPECT_TRUE(log.contains("** user defaults: cannot read"));
  std::system(("rm -rf '" + std::string(tmpl) + "'").c_str());
}

}  // namespace
