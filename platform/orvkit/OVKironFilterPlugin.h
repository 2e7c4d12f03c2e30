// OVKironFilterPlugin: an image-filter plug-in of the imaging framework,
// loaded from a bundle's shared object.
//
// installPluginsFromURLNewPackageIdentifiers reads a bundle (OVPluginBundle),
// loads its shared object with dlopen and finds its entry point
// (OVKironFilterPluginEntry.h); the plug-in then joins the installed plug-ins
// (OVPlugin::pluginWithPackageIdentifier) for the life of the process. Only
// bundles that sit directly inside one of the plug-in search folders are
// loaded, by their path's text and by their real path (a bundle that is a
// symbolic link out of its folder is refused; OVPluginBundle holds Info.plist
// and the shared object to the bundle's real folder the same way); the host
// names those folders (setPluginSearchFolders) before it installs anything. A bundle that is already installed installs nothing new
// and succeeds; another bundle with a taken identifier is refused.
//
// performPluginSelectorInCtxOutCtxErrorPtr runs one plug-in operation on the
// caller's thread. Callers: the engine's plug-in loader and plug-in nodes.
#pragma once

#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/orvkit/OVKironFilterPluginEntry.h"
#include "platform/orvkit/OVPlugin.h"

namespace orvkit {

class OVPluginBundle;

class OVKironFilterPlugin : public OVPlugin {
 public:
  OVKironFilterPlugin(const OVPluginBundle& bundle, void* library, OVKironFilterPluginEntryPoint entry);
  std::string className() const override { return "OVKironFilterPlugin"; }

  // Folders whose direct children may be loaded; replaces the list.
  static void setPluginSearchFolders(std::vector<std::string> folders);
  static std::vector<std::string> pluginSearchFolders();

  // `installPluginsFromURL:newPackageIdentifiers:`: YES when the bundle at
  // `bundlePath` is installed (now or before); `newIdentifiers` (may be null)
  // receives the identifiers installed by this call. NO with *outError for a
  // bundle outside the search folders, one that breaks a bundle rule, a
  // shared object that does not load or lacks the entry point, or a taken
  // identifier.
  static bool installPluginsFromURLNewPackageIdentifiers(const std::string& bundlePath,
                                                         std::vector<std::string>* newIdentifiers,
                                                         foundation::Ref<foundation::Error>* outError = nullptr);

  // `performPluginSelector:inCtx:outCtx:errorPtr:`: runs the operation named
  // `selector`; the plug-in's answer. `error` may be null (the plug-in then
  // gets a record of the call's own, whose texts are freed here).
  bool performPluginSelectorInCtxOutCtxErrorPtr(const char* selector, void* inCtx, void* outCtx, KRError* error) const;

  const std::string& bundlePath() const { return bundlePath_; }

 private:
  static bool isInsideSearchFolder(const std::string& bundlePath);

  std::string bundlePath_;
  void* library_;  // kept loaded for the life of the process
  OVKironFilterPluginEntryPoint entry_;
};

}  // namespace orvkit
