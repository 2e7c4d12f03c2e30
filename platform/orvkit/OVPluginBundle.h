// OVPluginBundle: what a plug-in bundle on disk says about itself.
//
// A bundle is a folder named "<name>.plugin" holding "Info.plist" (an XML
// property list, a dictionary) with three texts:
//   "PackageIdentifier"  letters, digits, '.', '-', '_' (1-255, not starting with '.')
//   "PluginName"         UTF-8 without control characters (1-255 bytes)
//   "Executable"         the file name of the bundle's shared object: a plain
//                        name inside the bundle folder, no '/', not starting with '.'
// The bundle comes from outside: every value is checked before use, and a
// bundle that breaks a rule is an error naming the rule, never a path that
// leads out of the bundle. Paths are judged by where they really lead:
// Info.plist and the shared object, symbolic links resolved, must lie inside
// the bundle's real folder (kErrorOutsidePluginFolders otherwise), and are
// read and loaded through those real paths. Used by OVKironFilterPlugin
// before it loads code.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Error.h"

namespace orvkit {

class OVPluginBundle {
 public:
  static const char* const kBundleExtension;   // "plugin"
  static const char* const kInfoFileName;      // "Info.plist"
  static const char* const kPackageIdentifierKey;  // "PackageIdentifier"
  static const char* const kPluginNameKey;     // "PluginName"
  static const char* const kExecutableKey;     // "Executable"
  static constexpr size_t kMaximumInfoFileSize = 64 * 1024;
  static constexpr size_t kMaximumTextLength = 255;

  // Error codes (domain "OrvkitErrorDomain").
  enum ErrorCode : int64_t {
    kErrorNotABundle = 5101,
    kErrorBadInfo = 5102,
    kErrorBadValue = 5103,
    kErrorNoExecutable = 5104,
    kErrorLoadFailed = 5105,
    kErrorNoEntryPoint = 5106,
    kErrorOutsidePluginFolders = 5107,
    kErrorDuplicateIdentifier = 5108,
  };
  static const char* const kErrorDomain;  // "OrvkitErrorDomain"

  // Reads and checks the bundle at `path`; none with *outError when it breaks a rule.
  static std::optional<OVPluginBundle> readBundleAtPath(const std::string& path, foundation::Ref<foundation::Error>* outError);

  // The real path of an existing file or folder: absolute, symbolic links,
  // "." and ".." resolved; none when it does not exist.
  static std::optional<std::string> realPath(const std::string& path);
  // Whether the real path `inner` lies below the real path `folder`.
  static bool isInsideFolder(const std::string& inner, const std::string& folder);

  static bool isValidPackageIdentifier(const std::string& text);
  static bool isValidPluginName(const std::string& text);
  static bool isValidExecutableName(const std::string& text);

  const std::string& bundlePath() const { return bundlePath_; }
  const std::string& packageIdentifier() const { return packageIdentifier_; }
  const std::string& pluginName() const { return pluginName_; }
  // The shared object's real path (inside the bundle's real folder).
  const std::string& executablePath() const { return executablePath_; }

 private:
  std::string bundlePath_;
  std::string packageIdentifier_;
  std::string pluginName_;
  std::string executablePath_;
};

}  // namespace orvkit
