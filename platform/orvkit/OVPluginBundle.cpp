// Reading and checking plug-in bundles.
#include "platform/orvkit/OVPluginBundle.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "platform/foundation/FileIO.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/TextEncoding.h"

using foundation::Error;
using foundation::Ref;

namespace orvkit {

// Turns the path of a bundle folder into a checked description of its plug-in, or into an error.
// readBundleAtPath works from the outside in: the folder's name and kind, its real path,
// Info.plist, the three texts, then the shared object. The first check that fails ends the read,
// so no half-filled bundle reaches the caller. Both files pass the same test of their real path
// before they are used.
const char* const OVPluginBundle::kBundleExtension = "plugin";
const char* const OVPluginBundle::kInfoFileName = "Info.plist";
const char* const OVPluginBundle::kPackageIdentifierKey = "PackageIdentifier";
const char* const OVPluginBundle::kPluginNameKey = "PluginName";
const char* const OVPluginBundle::kExecutableKey = "Executable";
const char* const OVPluginBundle::kErrorDomain = "OrvkitErrorDomain";

namespace {

// Returns false so that a bool check can set the error and leave in one statement;
// readBundleAtPath ignores the result and returns nullopt itself.
bool fail(Ref<Error>* outError, int64_t code, const std::string& message) {
  foundation::setError(outError, Error::create(OVPluginBundle::kErrorDomain, code, message));
  return false;
}

bool hasBundleExtension(const std::string& path) {
  const std::string suffix = std::string(".") + OVPluginBundle::kBundleExtension;
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;  // "a.plugin/" names the folder too
  // The path must be longer than the suffix, so ".plugin" alone is refused. The comparison is
  // case-sensitive.
  return end > suffix.size() && path.compare(end - suffix.size(), suffix.size(), suffix) == 0;
}

bool isRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The text under `key`, checked by `valid`.
bool readText(const foundation::Dictionary& info, const char* key, bool (*valid)(const std::string&),
              std::string& out, Ref<Error>* outError) {
  const foundation::Value* v = info.find(key);
  if (!v || !v->isString())
    return fail(outError, OVPluginBundle::kErrorBadValue, std::string("plug-in info has no text under \"") + key + "\"");
  if (!valid(v->string()))
    return fail(outError, OVPluginBundle::kErrorBadValue, std::string("plug-in info has an invalid \"") + key + "\"");
  // Written only after both checks, so a refused value never reaches the bundle.
  out = v->string();
  return true;
}

}  // namespace

std::optional<std::string> OVPluginBundle::realPath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path real = std::filesystem::canonical(path, ec);
  if (ec) return std::nullopt;
  return real.string();
}

bool OVPluginBundle::isInsideFolder(const std::string& inner, const std::string& folder) {
  const std::filesystem::path in(inner), f(folder);
  // Compares whole path components, not characters: "/p/ab/x" is not inside "/p/a", though the
  // text begins the same. The folder must be used up and something of inner must remain, so a
  // folder is not inside itself. Both arguments have to be resolved already, because ".." would
  // count as an ordinary component here.
  auto [folderEnd, innerRest] = std::mismatch(f.begin(), f.end(), in.begin(), in.end());
  return folderEnd == f.end() && innerRest != in.end();
}

bool OVPluginBundle::isValidPackageIdentifier(const std::string& text) {
  if (text.empty() || text.size() > kMaximumTextLength || text[0] == '.') return false;
  for (unsigned char c : text)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
          c == '_'))
      return false;
  return true;
}

bool OVPluginBundle::isValidPluginName(const std::string& text) {
  if (text.empty() || text.size() > kMaximumTextLength || !foundation::TextEncoding::isValidUTF8(text)) return false;
  // The length limit counts bytes, so 128 two-byte letters (256 bytes) are too long. The loop
  // variable is unsigned because UTF-8 bytes from 0x80 up could be negative as plain char and
  // would then fail the test against 0x20.
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

bool OVPluginBundle::isValidExecutableName(const std::string& text) {
  // Refusing a leading '.' also rules out "." and "..". Together with the ban on separators this
  // keeps the name a direct child when it is appended to the bundle path.
  if (!isValidPluginName(text) || text[0] == '.') return false;
  return text.find('/') == std::string::npos && text.find('\\') == std::string::npos;
}

std::optional<OVPluginBundle> OVPluginBundle::readBundleAtPath(const std::string& path, Ref<Error>* outError) {
  bool isDirectory = false;
  if (!hasBundleExtension(path) || !foundation::FileIO::fileExists(path, &isDirectory) || !isDirectory) {
    fail(outError, kErrorNotABundle, "not a plug-in bundle: " + path);
    return std::nullopt;
  }
  const std::optional<std::string> realBundle = realPath(path);
  if (!realBundle) {
    fail(outError, kErrorNotABundle, "not a plug-in bundle: " + path);
    return std::nullopt;
  }
  // A file that is a link out of the bundle is refused before it is read or loaded.
  auto insideBundle = [&](const std::string& file) -> std::optional<std::string> {
    std::optional<std::string> real = realPath(file);
    if (real && !isInsideFolder(*real, *realBundle)) {
      fail(outError, kErrorOutsidePluginFolders, "plug-in bundle file leads outside the bundle: " + file);
      return std::nullopt;
    }
    // A file that cannot be resolved keeps its unresolved path. The checks that follow then report
    // it as a bad Info.plist or a missing shared object, which tells the caller more than an error
    // about folders.
    return real ? real : std::optional<std::string>(file);
  };
  const std::optional<std::string> infoPath =
      insideBundle(foundation::FileIO::appendPathComponent(path, kInfoFileName));
  if (!infoPath) return std::nullopt;
  struct stat st;
  // The order matters: st is filled only when stat succeeds. The size is tested before readFile,
  // so an oversized file is not loaded into memory first.
  if (::stat(infoPath->c_str(), &st) != 0 || !S_ISREG(st.st_mode) || size_t(st.st_size) > kMaximumInfoFileSize) {
    fail(outError, kErrorBadInfo, "plug-in bundle has no readable Info.plist of at most 64 KB: " + path);
    return std::nullopt;
  }
  std::optional<std::string> bytes = foundation::FileIO::readFile(*infoPath, outError);
  if (!bytes) return std::nullopt;
  // The parser gets no error slot, because the caller receives kErrorBadInfo with the bundle's
  // path instead.
  std::optional<foundation::Value> info = foundation::PropertyList::valueFromData(*bytes, nullptr);
  if (!info || !info->isDictionary()) {
    fail(outError, kErrorBadInfo, "plug-in Info.plist is not a property-list dictionary: " + path);
    return std::nullopt;
  }
  OVPluginBundle bundle;
  std::string executable;
  // The || chain stops at the first bad text, so outError describes that one and is not
  // overwritten by a later key.
  if (!readText(info->dictionary(), kPackageIdentifierKey, isValidPackageIdentifier, bundle.packageIdentifier_,
                outError) ||
      !readText(info->dictionary(), kPluginNameKey, isValidPluginName, bundle.pluginName_, outError) ||
      !readText(info->dictionary(), kExecutableKey, isValidExecutableName, executable, outError))
    return std::nullopt;
  bundle.bundlePath_ = path;
  const std::optional<std::string> executablePath =
      insideBundle(foundation::FileIO::appendPathComponent(path, executable));
  if (!executablePath) return std::nullopt;
  bundle.executablePath_ = *executablePath;
  if (!isRegularFile(bundle.executablePath_)) {
    fail(outError, kErrorNoExecutable, "plug-in bundle has no shared object \"" + executable + "\": " + path);
    return std::nullopt;
  }
  return bundle;
}

}  // namespace orvkit
