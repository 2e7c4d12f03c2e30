// Plug-in bundles on disk: finding them in the plug-in folders, and refusing
// bundles that break a rule before any of their code runs.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "platform/foundation/Log.h"
#include "platform/orvkit/OVKironFilterPlugin.h"
#include "platform/orvkit/OVPluginBundle.h"
#include "tests/engine/plugins/PluginTestSupport.h"

namespace fs = std::filesystem;
using orvkit::OVKironFilterPlugin;
using orvkit::OVPluginBundle;

namespace {

// Installs plug-in bundles from real folders and checks which are accepted, which are refused and
// with what error code. Registering the environment here, while globals are initialized, puts it
// in place before the tests run; the test framework then owns it. Installed plug-ins are shared by
// the whole process, so most tests first ask for the test plug-in, which makes the loader read its
// folders before new bundles are put there. They then build a bundle on disk, install it by path
// or by reading its folder, and look it up to see whether anything was registered.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new plugintest::Environment);

// The values go into the XML as they are, without escaping. Callers can therefore pass a character
// reference such as "&#10;", but must escape markup characters themselves.
std::string info(const std::string& identifier, const std::string& name, const std::string& executable) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
         "<key>PackageIdentifier</key><string>" + identifier + "</string>"
         "<key>PluginName</key><string>" + name + "</string>"
         "<key>Executable</key><string>" + executable + "</string></dict></plist>\n";
}

// The temporary stream is closed at the end of the statement, so the file is complete on disk
// before the next step reads it. It does not create folders; the parent must exist.
void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// One way to break a bundle and the code expected for it. The label names both the bundle's folder
// and the test. The text pointers are borrowed, so the strings behind them must live as long as
// the test program.
struct BadBundle {
  const char* label;
  const char* infoText;  // null: no Info.plist
  const char* executableFile;  // copied in: "test", "noentry", "text" or null
  int64_t code;
};

class BadBundleTest : public ::testing::TestWithParam<BadBundle> {};

}  // namespace

// Looking the plug-in up by identifier and by name must give the same object, not two instances.
// Unknown names and an empty identifier give null.
TEST(PluginBundleTest, TheTestBundleIsFoundInTheUserPluginFolderByIdentifierAndName) {
  orvkit::OVKironFilterPlugin* plugin = plugintest::testPlugin();
  ASSERT_TRUE(plugin);
  EXPECT_EQ(plugin->pluginName(), plugintest::kName);
  EXPECT_EQ(FluxelKRPluginLoader::pluginNamed(plugintest::kName).get(), plugin);
  EXPECT_FALSE(FluxelKRPluginLoader::pluginNamed("No Such Plugin"));
  EXPECT_FALSE(FluxelKRPluginLoader::pluginWithPackageIdentifier(""));
}

// The full list is compared, so the order counts: three folder styles in turn, and within each the
// user's folder before the local one.
TEST(PluginBundleTest, PluginFoldersFollowTheStandardFoldersInSearchOrder) {
  const std::vector<std::string> folders = FluxelKRPluginLoader::pluginFolders();
  const std::string root = plugintest::folderRoot().string();
  const std::vector<std::string> expected{
      root + "/user/Cascor/Kiron Plugins", root + "/local/Cascor/Kiron Plugins", root + "/user/Plug-Ins/Kiron",
      root + "/local/Plug-Ins/Kiron",     root + "/user/Plugins/Kiron",          root + "/local/Plugins/Kiron"};
  EXPECT_EQ(folders, expected);
}

// An already installed bundle is a success, not a duplicate error. The trailing slash in the path
// must not make it look like a different bundle.
TEST(PluginBundleTest, InstallingAnInstalledBundleAgainSucceedsWithNothingNew) {
  ASSERT_TRUE(plugintest::testPlugin());
  // The list starts with a leftover entry, so finding it empty shows that the call clears it and
  // does not merely append nothing.
  std::vector<std::string> identifiers{"stale"};
  EXPECT_TRUE(OVKironFilterPlugin::installPluginsFromURLNewPackageIdentifiers(
      (plugintest::userPluginFolder() / "TestPlugin.plugin/").string(), &identifiers));
  EXPECT_TRUE(identifiers.empty());
}

// The location alone must cause the refusal, so the copied bundle is otherwise complete.
TEST(PluginBundleTest, BundlesOutsideThePluginFoldersAreNotLoaded) {
  ASSERT_TRUE(plugintest::testPlugin());
  const fs::path outside = plugintest::folderRoot() / "elsewhere";
  fs::create_directories(outside);
  fs::copy(CASCOR_TEST_PLUGIN_BUNDLE, outside / "Other.plugin", fs::copy_options::recursive);
  // The copy gets an identifier of its own; with the original one it could be taken for a
  // duplicate of the installed test plug-in.
  writeFile(outside / "Other.plugin" / "Info.plist", info("com.cascor.test.outside", "Outside", "TestPlugin.so"));
  const std::string paths[] = {
      (outside / "Other.plugin").string(),
      // Lexically inside a plug-in folder, really beside it.
      (plugintest::userPluginFolder() / ".." / ".." / "elsewhere" / "Other.plugin").string(),
  };
  for (const std::string& path : paths) {
    // A new error for each path, so a result from the first cannot satisfy the check on the
    // second.
    foundation::Ref<foundation::Error> error;
    EXPECT_FALSE(OVKironFilterPlugin::installPluginsFromURLNewPackageIdentifiers(path, nullptr, &error)) << path;
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), OVPluginBundle::kErrorOutsidePluginFolders);
  }
  EXPECT_FALSE(FluxelKRPluginLoader::pluginWithPackageIdentifier("com.cascor.test.outside"));
}

// Builds the bundle from the case, tries to install it and checks three things: the error code of
// the broken rule, an emptied identifier list, and no trace of the bundle in the loader.
TEST_P(BadBundleTest, IsRefusedWithTheBrokenRuleAndInstallsNothing) {
  const BadBundle& c = GetParam();
  ASSERT_TRUE(plugintest::testPlugin());  // the folders were read before the bad bundle appears
  const fs::path bundle = plugintest::scratchPluginFolder() / (std::string(c.label) + ".plugin");
  fs::create_directories(bundle);
  if (c.infoText) writeFile(bundle / "Info.plist", c.infoText);
  // Whatever its kind, the object is stored as "plugin.so", the name used by the well-formed
  // infos. The "test" kind is a working plug-in, so in those cases the fault lies in the info and
  // not in the object.
  if (c.executableFile) {
    const std::string kind = c.executableFile;
    if (kind == "test") fs::copy_file(fs::path(CASCOR_TEST_PLUGIN_BUNDLE) / "TestPlugin.so", bundle / "plugin.so");
    if (kind == "noentry") fs::copy_file(CASCOR_TEST_NO_ENTRY_PLUGIN, bundle / "plugin.so");
    if (kind == "text") writeFile(bundle / "plugin.so", "not a shared object\n");
  }
  foundation::Ref<foundation::Error> error;
  std::vector<std::string> identifiers{"stale"};
  EXPECT_FALSE(OVKironFilterPlugin::installPluginsFromURLNewPackageIdentifiers(bundle.string(), &identifiers, &error));
  EXPECT_TRUE(identifiers.empty());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), c.code) << error->localizedDescription();
  EXPECT_FALSE(FluxelKRPluginLoader::pluginWithPackageIdentifier("com.cascor.test.bad"));
  // The installed plug-in must still own its identifier. This matters most for the bundle that
  // claims the same one under the name "Impostor".
  EXPECT_EQ(FluxelKRPluginLoader::pluginWithPackageIdentifier(plugintest::kIdentifier)->pluginName(), plugintest::kName);
  // The scratch folder is shared with tests that read all of it and expect nothing to load, so the
  // bundle must not stay behind.
  fs::remove_all(bundle);
}

namespace {
// Well-formed, but its top level is an array where a dictionary is needed, so it is refused as a
// bad info and not as a bad value. These texts are globals because the cases keep pointers into
// them.
const std::string kArray = "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>";
// A missing key counts as a bad value, because the dictionary itself could be read.
const std::string kNoName = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>PackageIdentifier</key>"
                            "<string>com.cascor.test.bad</string><key>Executable</key><string>plugin.so</string>"
                            "</dict></plist>";
// The name is present but is an integer; it must be refused and not converted to the text "3".
const std::string kNumberName = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>PackageIdentifier</key>"
                                "<string>com.cascor.test.bad</string><key>PluginName</key><integer>3</integer>"
                                "<key>Executable</key><string>plugin.so</string></dict></plist>";
// Breaks no rule of its own. It serves the cases where the shared object is at fault.
const std::string kGood = info("com.cascor.test.bad", "Bad", "plugin.so");
const std::string kSlashID = info("com/cascor/test/bad", "Bad", "plugin.so");
const std::string kEmptyName = info("com.cascor.test.bad", "", "plugin.so");
// The XML parser turns "&#10;" into a line break, so the name holds a control character once it is
// read.
const std::string kControlName = info("com.cascor.test.bad", "Bad&#10;Name", "plugin.so");
// Climbs out of the bundle with "..", which the check on the value refuses whether or not a file
// is there.
const std::string kParentExe = info("com.cascor.test.bad", "Bad", "../TestPlugin.plugin/TestPlugin.so");
const std::string kAbsoluteExe = info("com.cascor.test.bad", "Bad", "/usr/lib/x86_64-linux-gnu/libc.so.6");
// The bundle has no file of this name, yet the expected code is a bad value and not a missing
// executable: the name is judged before the disk is searched.
const std::string kHiddenExe = info("com.cascor.test.bad", "Bad", ".plugin.so");
// An acceptable name with no such file in the bundle, which gets past the value checks and fails
// at the next step.
const std::string kMissingExe = info("com.cascor.test.bad", "Bad", "missing.so");
const std::string kTakenID = info(plugintest::kIdentifier, "Impostor", "plugin.so");
}  // namespace

// The cases follow the stages of an install: reading the info, checking its values, finding the
// executable, loading it and finding its entry point. The last one covers an identifier already in
// use. Each bundle is otherwise good enough to reach the stage it tests, so the code shows which
// rule stopped it.
INSTANTIATE_TEST_SUITE_P(
    Rules, BadBundleTest,
    ::testing::Values(BadBundle{"NoInfo", nullptr, "test", OVPluginBundle::kErrorBadInfo},
                      BadBundle{"ArrayInfo", kArray.c_str(), "test", OVPluginBundle::kErrorBadInfo},
                      BadBundle{"GarbageInfo", "<plist><dict><key>", "test", OVPluginBundle::kErrorBadInfo},
                      BadBundle{"NoName", kNoName.c_str(), "test", OVPluginBundle::kErrorBadValue},
                      BadBundle{"NumberName", kNumberName.c_str(), "test", OVPluginBundle::kErrorBadValue},
                      BadBundle{"SlashIdentifier", kSlashID.c_str(), "test", OVPluginBundle::kErrorBadValue},
                      BadBundle{"EmptyName", kEmptyName.c_str(), "test", OVPluginBundle::kErrorBadValue},
                      BadBundle{"ControlName", kControlName.c_str(), "test", OVPluginBundle::kErrorBadValue},
                      BadBundle{"ParentExecutable", kParentExe.c_str(), "test", OVPluginBundle::kErrorBadValue},
                      BadBundle{"AbsoluteExecutable", kAbsoluteExe.c_str(), "test", OVPluginBundle::kErrorBadValue},
                      BadBundle{"HiddenExecutable", kHiddenExe.c_str(), "test", OVPluginBundle::kErrorBadValue},
                      BadBundle{"MissingExecutable", kMissingExe.c_str(), "test", OVPluginBundle::kErrorNoExecutable},
                      BadBundle{"NotASharedObject", kGood.c_str(), "text", OVPluginBundle::kErrorLoadFailed},
                      BadBundle{"NoEntryPoint", kGood.c_str(), "noentry", OVPluginBundle::kErrorNoEntryPoint},
                      BadBundle{"TakenIdentifier", kTakenID.c_str(), "test", OVPluginBundle::kErrorDuplicateIdentifier}),
    [](const ::testing::TestParamInfo<BadBundle>& info) { return std::string(info.param.label); });

// Reading a folder reports a bad bundle in the log and returns normally. The result lists what was
// loaded, which is empty here because the one bundle directly in the folder has no entry point.
TEST(PluginBundleTest, AFolderReadLogsBundlesThatFailAndInstallsTheRest) {
  ASSERT_TRUE(plugintest::testPlugin());
  const fs::path folder = plugintest::scratchPluginFolder();
  const fs::path broken = folder / "Broken.plugin";
  fs::create_directories(broken);
  writeFile(broken / "Info.plist", kGood);
  fs::copy_file(CASCOR_TEST_NO_ENTRY_PLUGIN, broken / "plugin.so");
  fs::create_directories(folder / "Sub" / "Deep.plugin");  // subfolders are not searched
  foundation::LogCapture log;
  EXPECT_TRUE(FluxelKRPluginLoader::loadKRPluginsFromPath(folder.string()).empty());
  EXPECT_TRUE(log.contains("** unable to install plugin bundle at path: " + broken.string()));
  // The nested bundle is empty and would fail if it were tried, so the absence of its name in the
  // log shows that it was never looked at.
  EXPECT_FALSE(log.contains("Deep.plugin"));
  fs::remove_all(broken);
  fs::remove_all(folder / "Sub");
}

namespace {

// A bundle in the scratch plug-in folder whose files, or the bundle itself,
// are symbolic links; `arrange` makes it and answers the path to install.
struct LinkedBundle {
  const char* label;
  // Gets the scratch plug-in folder and a folder outside all plug-in folders that belongs to this
  // case. The path it returns is also the one looked for in the log and removed at the end.
  std::function<fs::path(const fs::path& scratch, const fs::path& outside)> arrange;
};

// The test framework finds this by argument type and uses it to print the case. Without it, the
// bytes of the struct would be printed, as a std::function has no readable form.
void PrintTo(const LinkedBundle& b, std::ostream* os) { *os << b.label; }

class LinkedBundleTest : public ::testing::TestWithParam<LinkedBundle> {};

// Valid in every respect, so the links are left as the reason for a refusal. The cases can share
// one identifier because none of them gets installed.
const std::string kLinked = info("com.cascor.test.linked", "Linked", "plugin.so");

fs::path testObject() { return fs::path(CASCOR_TEST_PLUGIN_BUNDLE) / "TestPlugin.so"; }

// A complete bundle at `bundle` whose shared object is a copy of the test plug-in.
void makeBundle(const fs::path& bundle) {
  // The folder must come first, since neither writing nor copying a file creates its parent.
  fs::create_directories(bundle);
  writeFile(bundle / "Info.plist", kLinked);
  fs::copy_file(testObject(), bundle / "plugin.so");
}

}  // namespace

TEST_P(LinkedBundleTest, IsRefusedAsOutsideThePluginFoldersAndNothingLoads) {
  ASSERT_TRUE(plugintest::testPlugin());
  const fs::path scratch = plugintest::scratchPluginFolder();
  // A folder per case keeps the link targets of one case from colliding with those of another.
  const fs::path outside = plugintest::folderRoot() / "outside" / GetParam().label;
  fs::create_directories(outside);
  const fs::path bundle = GetParam().arrange(scratch, outside);
  foundation::Ref<foundation::Error> error;
  std::vector<std::string> identifiers{"stale"};
  // Links must be followed before the location is judged: each path given here lies inside the
  // scratch folder by its text alone.
  EXPECT_FALSE(OVKironFilterPlugin::installPluginsFromURLNewPackageIdentifiers(bundle.string(), &identifiers, &error));
  EXPECT_TRUE(identifiers.empty());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), OVPluginBundle::kErrorOutsidePluginFolders) << error->localizedDescription();
  // Reading the whole folder refuses it the same way.
  foundation::LogCapture log;
  EXPECT_TRUE(FluxelKRPluginLoader::loadKRPluginsFromPath(scratch.string()).empty());
  EXPECT_TRUE(log.contains("** unable to install plugin bundle at path: " + bundle.string()));
  EXPECT_FALSE(FluxelKRPluginLoader::pluginWithPackageIdentifier("com.cascor.test.linked"));
  // Removing a link deletes the link and not what it points to, so this works for a linked bundle
  // as well as for a real folder.
  fs::remove_all(bundle);
}

INSTANTIATE_TEST_SUITE_P(
    Links, LinkedBundleTest,
    ::testing::Values(
        LinkedBundle{"BundleLinkedOutside",
                     [](const fs::path& scratch, const fs::path& outside) {
                       // The whole bundle lives outside and is complete, and just the entry in the
                       // plug-in folder is a link. Checking the path as written would accept it.
                       makeBundle(outside / "Real.plugin");
                       fs::create_directory_symlink(outside / "Real.plugin", scratch / "BundleLinkedOutside.plugin");
                       return scratch / "BundleLinkedOutside.plugin";
                     }},
        LinkedBundle{"ExecutableLinkedOutside",
                     [](const fs::path& scratch, const fs::path& outside) {
                       const fs::path bundle = scratch / "ExecutableLinkedOutside.plugin";
                       fs::create_directories(bundle);
                       writeFile(bundle / "Info.plist", kLinked);
                       fs::copy_file(testObject(), outside / "plugin.so");
                       // The bundle folder and its info are real; the code to be loaded is what
                       // lies outside. Checking the bundle folder alone would miss this.
                       fs::create_symlink(outside / "plugin.so", bundle / "plugin.so");
                       return bundle;
                     }},
        LinkedBundle{"ExecutableLinkedIntoAnotherBundle",
                     [](const fs::path& scratch, const fs::path&) {
                       const fs::path bundle = scratch / "ExecutableLinkedIntoAnotherBundle.plugin";
                       fs::create_directories(bundle);
                       writeFile(bundle / "Info.plist", kLinked);
                       // The target is a working object inside a plug-in folder, but in another
                       // bundle. It is still refused, so the executable must stay within its own
                       // bundle and not just within some plug-in folder.
                       fs::create_symlink(plugintest::userPluginFolder() / "TestPlugin.plugin" / "TestPlugin.so",
                                          bundle / "plugin.so");
                       return bundle;
                     }},
        LinkedBundle{"InfoLinkedOutside",
                     [](const fs::path& scratch, const fs::path& outside) {
                       const fs::path bundle = scratch / "InfoLinkedOutside.plugin";
                       fs::create_directories(bundle);
                       writeFile(outside / "Info.plist", kLinked);
                       // The executable is a real file here and the info is the link, so the rule
                       // covers the description as well as the code.
                       fs::create_symlink(outside / "Info.plist", bundle / "Info.plist");
                       fs::copy_file(testObject(), bundle / "plugin.so");
                       return bundle;
                     }}),
    [](const ::testing::TestParamInfo<LinkedBundle>& info) { return std::string(info.param.label); });

// Shows the other side of the rule: links are not refused as such, but for where they lead. Here
// both the plug-in folder and the executable are links, and the bundle loads.
TEST(PluginBundleTest, LinksThatStayInsideTheirFoldersLoad) {
  ASSERT_TRUE(plugintest::testPlugin());
  // The plug-in folder <root>/user/Plugins/Kiron is itself a link to a shelf,
  // and the bundle's shared object a link to a file inside the bundle.
  const fs::path shelf = plugintest::folderRoot() / "shelf" / "Kiron";
  const fs::path bundle = shelf / "Inside.plugin";
  fs::create_directories(bundle / "lib");
  // Its own identifier keeps it apart from the test plug-in, although both use copies of the same
  // shared object.
  writeFile(bundle / "Info.plist", info("com.cascor.test.inside", "Linked Inside", "plugin.so"));
  fs::copy_file(testObject(), bundle / "lib" / "TestPlugin.so");
  // A relative target is resolved from the folder that holds the link, so it leads to
  // lib/TestPlugin.so in this bundle whatever the working directory is.
  fs::create_symlink("lib/TestPlugin.so", bundle / "plugin.so");
  const fs::path folder = plugintest::folderRoot() / "user" / "Plugins" / "Kiron";
  // Just the parent is created, because making the link fails if something already exists at its
  // path.
  fs::create_directories(folder.parent_path());
  fs::create_directory_symlink(shelf, folder);
  std::vector<foundation::Ref<OVKironFilterPlugin>> loaded = FluxelKRPluginLoader::loadKRPluginsFromPath(folder.string());
  // Fatal on purpose: the checks below read element 0, which does not exist if nothing was loaded.
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0]->packageIdentifier(), "com.cascor.test.inside");
  EXPECT_EQ(loaded[0]->pluginName(), "Linked Inside");
}
