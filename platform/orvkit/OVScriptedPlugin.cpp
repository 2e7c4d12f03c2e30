/*
 * Builds script packages and moves them to and from keyed archives. Writing goes from writeToURL
 * through archivedData to encodeWithCoder; reading goes from initWithURL through initWithData to
 * initWithCoder, which fills an empty package made by the unarchiver. The size limit applies
 * before any decoding, and decoded fields are checked in initWithCoder. The coding methods share
 * one set of keys and have to change together.
 */
#include "platform/orvkit/OVScriptedPlugin.h"

#include <fstream>

#include "platform/foundation/FileIO.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

namespace orvkit {

namespace {

// These texts are part of the file format. A changed key would leave the matching field of
// existing packages unfound.
constexpr const char* kIdentifierKey = "OVScriptedPlugin::packageIdentifier";
constexpr const char* kNameKey = "OVScriptedPlugin::name";
constexpr const char* kCategoryKey = "OVScriptedPlugin::category";
constexpr const char* kNodeClassKey = "OVScriptedPlugin::nodeClass";
constexpr const char* kScriptsKey = "OVScriptedPlugin::scripts";
constexpr const char* kAssetsKey = "OVScriptedPlugin::assets";
constexpr const char* kAssetNamesKey = "OVScriptedPlugin::assetNames";
constexpr const char* kIconKey = "OVScriptedPlugin::icon";

bool scriptsAreTexts(const foundation::Dictionary& scripts) {
  // An empty dictionary passes, so a package may have no scripts at all.
  for (const auto& [key, value] : scripts)
    if (!value.isString()) return false;
  return true;
}

// Whether a value is, or contains, a script package.
bool holdsPackage(const foundation::Value& value) {
  // The recursion goes through nested arrays and dictionaries, so a package inside a list inside a
  // dictionary is found as well.
  if (value.isObject()) return value.asObject<OVScriptedPlugin>() != nullptr;
  if (value.isArray()) {
    for (const foundation::Value& v : value.array())
      if (holdsPackage(v)) return true;
  } else if (value.isDictionary()) {
    for (const auto& [key, v] : value.dictionary())
      if (holdsPackage(v)) return true;
  }
  return false;
}

// At most `limit` bytes of a file; a longer file is an error, not a cut.
std::optional<std::string> readBounded(const std::string& path, size_t limit, foundation::Ref<foundation::Error>* outError) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    foundation::setError(outError, foundation::Error::cascor(260, "cannot open the script package " + path));
    return std::nullopt;
  }
  std::string bytes;
  char chunk[65536];
  // The last read usually comes up short and sets the stream's fail state, but gcount still tells
  // how many bytes arrived. A file of 70000 bytes gives 65536 and then 4464; the next read yields
  // 0 and ends the loop. Testing only the stream would lose the tail.
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    bytes.append(chunk, static_cast<size_t>(in.gcount()));
    // Checked after each chunk, so memory use passes the limit by at most one chunk. A file of
    // exactly limit bytes is accepted. The message shifts by 20 to show MiB: 64 << 20 bytes reads
    // as 64.
    if (bytes.size() > limit) {
      foundation::setError(outError, foundation::Error::cascor(
                                         132000, foundation::format("script package %s is larger than %zu MiB",
                                                                    path.c_str(), limit >> 20)));
      return std::nullopt;
    }
  }
  return bytes;
}

}  // namespace

foundation::Ref<OVScriptedPlugin> OVScriptedPlugin::initWithPackageIdentifierNameCategoryNodeClassScriptsAssetsAssetNames(
    const std::string& packageIdentifier, const std::string& name, const std::string& category,
    const std::string& nodeClass, const foundation::Dictionary& scripts, const foundation::Array& assets,
    const std::vector<std::string>& assetNames) {
  // Identifier and node class are required because initWithCoder refuses a package without them; a
  // package made here with either one empty could be written but not read back. Name and category
  // may be empty. Failure is a plain null with no error record.
  if (packageIdentifier.empty() || nodeClass.empty() || !scriptsAreTexts(scripts)) return nullptr;
  auto made = foundation::make<OVScriptedPlugin>();
  made->setIdentity(packageIdentifier, name);
  made->category_ = category;
  made->nodeClass_ = nodeClass;
  made->scripts_ = scripts;
  made->assets_ = assets;
  made->assetNames_ = assetNames;
  return made;
}

std::string OVScriptedPlugin::infoString() const {
  return foundation::format("%s (%s), %s", pluginName().c_str(), packageIdentifier().c_str(), nodeClass_.c_str());
}

std::string OVScriptedPlugin::fileExtensionForFormat(int64_t format) {
  return format == kPlainPackageFormat ? kPackageExtension : "";
}

void OVScriptedPlugin::encodeWithCoder(foundation::KeyedArchiver& coder) const {
  coder.encodeString(packageIdentifier(), kIdentifierKey);
  coder.encodeString(pluginName(), kNameKey);
  coder.encodeString(category_, kCategoryKey);
  coder.encodeString(nodeClass_, kNodeClassKey);
  coder.encodeObject(foundation::Value(scripts_), kScriptsKey);
  coder.encodeObject(foundation::Value(assets_), kAssetsKey);
  foundation::Array names;
  for (const std::string& n : assetNames_) names.push_back(foundation::Value(n));
  coder.encodeObject(foundation::Value(std::move(names)), kAssetNamesKey);
  // An empty icon leaves its key out, which is why initWithCoder asks containsValueForKey before
  // it decodes one.
  if (!icon_.empty()) coder.encodeData(icon_, kIconKey);
}

void OVScriptedPlugin::initWithCoder(foundation::KeyedUnarchiver& coder) {
  std::string identifier = coder.decodeStringForKey(kIdentifierKey);
  std::string name = coder.decodeStringForKey(kNameKey);
  if (identifier.empty()) coder.failWithError("script package without a package identifier");
  // The identity can be set only now, since the unarchiver's factory makes the package with empty
  // texts.
  setIdentity(identifier, name);
  category_ = coder.decodeStringForKey(kCategoryKey);
  nodeClass_ = coder.decodeStringForKey(kNodeClassKey);
  if (nodeClass_.empty()) coder.failWithError("script package without a node class");
  // Checked before they are kept: a package that held itself (an archive can
  // point anywhere) would never be freed once the decode fails.
  foundation::Dictionary scripts = coder.decodeDictionaryForKey(kScriptsKey);
  // The check runs on the local copy, and scripts_ is assigned only after the assets have been
  // checked too.
  if (!scriptsAreTexts(scripts)) coder.failWithError("script package with a script that is not a text");
  foundation::Array assets = coder.decodeArrayForKey(kAssetsKey);
  for (const foundation::Value& asset : assets)
    if (holdsPackage(asset)) coder.failWithError("script package with a script package among its assets");
  scripts_ = std::move(scripts);
  assets_ = std::move(assets);
  for (const foundation::Value& n : coder.decodeArrayForKey(kAssetNamesKey)) {
    if (!n.isString()) coder.failWithError("script package with an asset name that is not a text");
    assetNames_.push_back(n.string());
  }
  if (coder.containsValueForKey(kIconKey)) icon_ = coder.decodeDataForKey(kIconKey);
}

std::optional<std::string> OVScriptedPlugin::archivedData(foundation::Ref<foundation::Error>* outError) const {
  return foundation::KeyedArchiver::archivedDataWithRootObject(
      foundation::Value(foundation::Ref<foundation::Object>(const_cast<OVScriptedPlugin*>(this))), outError);
}

bool OVScriptedPlugin::writeToURL(const std::string& path, foundation::Ref<foundation::Error>* outError) const {
  // The whole archive is built in memory before the file is touched, so a failed encode leaves an
  // existing file as it was.
  std::optional<std::string> bytes = archivedData(outError);
  if (!bytes) return false;
  return foundation::FileIO::writeFile(path, *bytes, foundation::FileIO::WriteMode::Atomic, outError);
}

foundation::Ref<OVScriptedPlugin> OVScriptedPlugin::initWithData(std::string_view bytes,
                                                                 foundation::Ref<foundation::Error>* outError) {
  // Repeated here although initWithURL has bounded its bytes, because callers can also pass bytes
  // straight in.
  if (bytes.size() > kMaximumFileSize) {
    foundation::setError(outError, foundation::Error::cascor(132000, "script package larger than 64 MiB"));
    return nullptr;
  }
  std::unique_ptr<foundation::KeyedUnarchiver> unarchiver = foundation::KeyedUnarchiver::create(bytes, outError);
  if (!unarchiver) return nullptr;
  // Must come before the decode, and the name must equal archiveClassName(), or the root object
  // would not be matched to this class.
  unarchiver->registerClass("OVScriptedPlugin", [] { return foundation::make<OVScriptedPlugin>(); });
  std::optional<foundation::Value> root = unarchiver->decodeTopLevelObjectForKey("root", outError);
  if (!root) return nullptr;
  auto* plugin = root->asObject<OVScriptedPlugin>();
  if (!plugin) {
    foundation::setError(outError, foundation::Error::cascor(4864, "the file is not a script package"));
    return nullptr;
  }
  // asObject gives a plain pointer into root. The Ref takes its own share before root is destroyed
  // at the end of this function, which keeps the package alive for the caller.
  return foundation::Ref<OVScriptedPlugin>(plugin);
}

foundation::Ref<OVScriptedPlugin> OVScriptedPlugin::initWithURL(const std::string& path,
                                                                foundation::Ref<foundation::Error>* outError) {
  std::optional<std::string> bytes = readBounded(path, kMaximumFileSize, outError);
  if (!bytes) return nullptr;
  return initWithData(*bytes, outError);
}

}  // namespace orvkit
