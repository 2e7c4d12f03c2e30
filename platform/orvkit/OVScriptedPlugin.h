// OVScriptedPlugin: a script package: the scripts, assets and identity of a
// scripted node class or preset, and its file.
//
// File format (extension "tvu"): a keyed archive in XML property-list form
// whose root is one OVScriptedPlugin with the keys
//   "OVScriptedPlugin::packageIdentifier", "::name", "::category" (texts),
//   "::nodeClass" (the node class name as documents record it),
//   "::scripts" (dictionary, script key → text), "::assets" (array: texts,
//   data, and archived objects such as effects and images), "::assetNames"
//   (array of texts), "::icon" (PNG bytes, optional).
// Assets go through the document machinery, so an effect asset is an archived
// effect. Reading is outside input: at most kMaximumFileSize bytes, only the
// unarchiver's registered classes, every field checked; errors go to the caller.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Coding.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/orvkit/OVPlugin.h"

namespace orvkit {

class OVScriptedPlugin : public OVPlugin, public foundation::Coding {
 public:
  static constexpr size_t kMaximumFileSize = size_t(64) << 20;
  static constexpr int64_t kPlainPackageFormat = 4510609;
  static constexpr const char* kPackageExtension = "tvu";

  // A package from its parts; none when the identifier or the node class is
  // empty, or a script is not a text.
  static foundation::Ref<OVScriptedPlugin> initWithPackageIdentifierNameCategoryNodeClassScriptsAssetsAssetNames(
      const std::string& packageIdentifier, const std::string& name, const std::string& category,
      const std::string& nodeClass, const foundation::Dictionary& scripts, const foundation::Array& assets,
      const std::vector<std::string>& assetNames);
  // Reads a package file; none with `outError` set when it cannot be read.
  static foundation::Ref<OVScriptedPlugin> initWithURL(const std::string& path, foundation::Ref<foundation::Error>* outError);
  // Reads package bytes (what initWithURL reads from the file).
  static foundation::Ref<OVScriptedPlugin> initWithData(std::string_view bytes, foundation::Ref<foundation::Error>* outError);
  // Writes the package atomically: readers see the old file or the new one.
  bool writeToURL(const std::string& path, foundation::Ref<foundation::Error>* outError) const;
  std::optional<std::string> archivedData(foundation::Ref<foundation::Error>* outError) const;

  OVScriptedPlugin() : OVPlugin("", "") {}
  std::string className() const override { return "OVScriptedPlugin"; }

  const std::string& category() const { return category_; }
  const std::string& nodeClass() const { return nodeClass_; }
  const foundation::Dictionary& scripts() const { return scripts_; }
  const foundation::Array& assets() const { return assets_; }
  const std::vector<std::string>& assetNames() const { return assetNames_; }
  const foundation::Data& pluginIcon() const { return icon_; }
  void setPluginIcon(foundation::Data png) { icon_ = std::move(png); }
  std::string displayName() const { return pluginName(); }
  // "name (identifier), node class"
  std::string infoString() const;
  static std::vector<std::string> fileExtensions() { return {kPackageExtension}; }
  // "tvu" for the plain package format, "" for any other.
  static std::string fileExtensionForFormat(int64_t format);

  std::string archiveClassName() const override { return "OVScriptedPlugin"; }
  void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
  void initWithCoder(foundation::KeyedUnarchiver& coder) override;

 private:
  std::string category_;
  std::string nodeClass_;
  foundation::Dictionary scripts_;
  foundation::Array assets_;
  std::vector<std::string> assetNames_;
  foundation::Data icon_;
};

}  // namespace orvkit
