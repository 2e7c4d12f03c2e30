// Script packages: what is written is read back; bad files are errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/foundation/ArchiveClassRegistry.h"
#include "platform/foundation/FileIO.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/orvkit/OVScriptedPlugin.h"

using namespace orvkit;
using foundation::Value;

namespace {

// An archived asset object (effects and images are archived the same way).
class ArchivedAsset : public foundation::Object, public foundation::Coding {
 public:
  // Must equal the name registered in the round-trip test, since the archive stores this name and
  // the reader looks up the factory by it.
  std::string archiveClassName() const override { return "TestArchivedAsset"; }
  void encodeWithCoder(foundation::KeyedArchiver& coder) const override { coder.encodeString(label, "label"); }
  // Reads the same key that encodeWithCoder writes; the two have to change together.
  void initWithCoder(foundation::KeyedUnarchiver& coder) override { label = coder.decodeStringForKey("label"); }
  std::string label;
};

// The process id in the folder name keeps test processes running at the same time apart. The
// folder is created if needed, but the file isn't, so the caller may also use the path for a file
// that should be missing.
std::string scratchPath(const char* name) {
  auto folder = std::filesystem::temp_directory_path() / ("cascor-package-test-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  return (folder / name).string();
}

TEST(ScriptedPlugin, RoundTripKeepsScriptsAssetsAndNames) {
  // Registration has to come before the package is read: the unarchiver needs the factory to make
  // an empty asset, which initWithCoder then fills.
  foundation::ArchiveClassRegistry::shared().registerClass("TestArchivedAsset",
                                                           [] { return foundation::make<ArchivedAsset>(); });
  auto asset = foundation::make<ArchivedAsset>();
  asset->label = "an effect";
  foundation::Dictionary scripts{{"__constructor", "this.k = 1;"}, {"renderNodeOutput", "return 2;"}};
  // One asset of each kind: text, raw bytes including a zero, and an archived object. The names
  // passed below belong to them by position.
  foundation::Array assets{Value("a text"), Value(foundation::Data{0, 1, 255}), Value(asset)};
  auto plugin = OVScriptedPlugin::initWithPackageIdentifierNameCategoryNodeClassScriptsAssetsAssetNames(
      "com.example.presets.user.my_preset", "My Preset", "Blur", "FluxelCanvasNode", scripts, assets,
      {"text", "bytes", "effect"});
  ASSERT_TRUE(plugin);
  // Four bytes are enough, as the test compares the icon as data and never decodes it.
  plugin->setPluginIcon({0x89, 'P', 'N', 'G'});
  std::string path = scratchPath("preset.tvu");
  foundation::Ref<foundation::Error> error;
  ASSERT_TRUE(plugin->writeToURL(path, &error)) << error->localizedDescription();

  auto read = OVScriptedPlugin::initWithURL(path, &error);
  ASSERT_TRUE(read) << error->localizedDescription();
  EXPECT_EQ(read->packageIdentifier(), "com.example.presets.user.my_preset");
  EXPECT_EQ(read->displayName(), "My Preset");
  EXPECT_EQ(read->category(), "Blur");
  EXPECT_EQ(read->nodeClass(), "FluxelCanvasNode");
  EXPECT_EQ(read->scripts(), scripts);
  // Fatal, so that the three indexed reads below stay in range.
  ASSERT_EQ(read->assets().size(), 3u);
  EXPECT_EQ(read->assets()[0], Value("a text"));
  EXPECT_EQ(read->assets()[1], Value(foundation::Data{0, 1, 255}));
  // The asset comes back as a newly made object, so it is compared by type and label, not by
  // identity.
  ASSERT_TRUE(read->assets()[2].asObject<ArchivedAsset>());
  EXPECT_EQ(read->assets()[2].asObject<ArchivedAsset>()->label, "an effect");
  EXPECT_EQ(read->assetNames(), (std::vector<std::string>{"text", "bytes", "effect"}));
  EXPECT_EQ(read->pluginIcon(), (foundation::Data{0x89, 'P', 'N', 'G'}));
  EXPECT_EQ(OVScriptedPlugin::fileExtensionForFormat(OVScriptedPlugin::kPlainPackageFormat), "tvu");
  EXPECT_EQ(OVScriptedPlugin::fileExtensionForFormat(1), "");
}

TEST(ScriptedPlugin, PartsAreChecked) {
  // Each call spoils one part: an empty package identifier, then an empty node class, then a
  // script whose value is the number 3 instead of text.
  EXPECT_FALSE(OVScriptedPlugin::initWithPackageIdentifierNameCategoryNodeClassScriptsAssetsAssetNames(
      "", "n", "", "FluxelCanvasNode", {}, {}, {}));
  EXPECT_FALSE(OVScriptedPlugin::initWithPackageIdentifierNameCategoryNodeClassScriptsAssetsAssetNames(
      "id", "n", "", "", {}, {}, {}));
  EXPECT_FALSE(OVScriptedPlugin::initWithPackageIdentifierNameCategoryNodeClassScriptsAssetsAssetNames(
      "id", "n", "", "FluxelCanvasNode", {{"k", 3}}, {}, {}));
}

TEST(ScriptedPlugin, BadFilesAreErrors) {
  foundation::Ref<foundation::Error> error;
  EXPECT_FALSE(OVScriptedPlugin::initWithURL(scratchPath("missing.tvu"), &error));
  EXPECT_TRUE(error);
  // Cleared before each attempt; otherwise the error left by the previous one would make the next
  // check pass.
  error = nullptr;
  EXPECT_FALSE(OVScriptedPlugin::initWithData("not a property list", &error));
  EXPECT_TRUE(error);
  // An archive whose root is some other object.
  std::optional<std::string> other =
      foundation::KeyedArchiver::archivedDataWithRootObject(Value(foundation::Array{1, 2}), &error);
  ASSERT_TRUE(other);
  error = nullptr;
  // These bytes are a well-formed archive, so the refusal must come from checking the type of the
  // root object, here an array.
  EXPECT_FALSE(OVScriptedPlugin::initWithData(*other, &error));
  EXPECT_TRUE(error);
  error = nullptr;
  // One byte above the limit.
  EXPECT_FALSE(OVScriptedPlugin::initWithData(std::string(OVScriptedPlugin::kMaximumFileSize + 1, ' '), &error));
  EXPECT_TRUE(error);
}

// A package whose scripts point back at the package itself (an input the
// fuzzer found): refused, and nothing is left holding itself alive (the
// leak checker of the sanitizer build watches this).
TEST(ScriptedPlugin, APackageThatHoldsItselfIsRefused) {
  const char* data = std::getenv("CASCOR_TEST_DATA");
  // Without the variable the test stops here, because building a std::string from a null pointer
  // is undefined.
  ASSERT_TRUE(data);
  std::optional<std::string> bytes =
      foundation::FileIO::readFile(std::string(data) + "/self-reference.tvu", nullptr);
  // Tells an unreadable test file apart from a refused package; both would otherwise look like a
  // failed load.
  ASSERT_TRUE(bytes);
  foundation::Ref<foundation::Error> error;
  EXPECT_FALSE(OVScriptedPlugin::initWithData(*bytes, &error));
  EXPECT_TRUE(error);
}

}  // namespace
