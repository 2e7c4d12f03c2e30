// FluxelKRPluginLoader: the filter plug-ins of the plug-in folders.
//
// The folders, in search order (each Application Support and Library folder
// of platform/foundation/StandardFolders, user then local):
//   <Application Support>/Cascor/Kiron Plugins
//   <Library>/Plug-Ins/Kiron
//   <Library>/Plugins/Kiron
// Every "plugin" bundle directly inside one of them (not in subfolders) is
// installed with OVKironFilterPlugin, which loads only bundles from these
// folders. The folders are read once, on the first look-up, and again on
// reload; plug-ins stay installed for the life of the process. Look-ups
// answer installed filter plug-ins by package identifier or by name (the
// first installed one with that name). Used by plug-in nodes when they are
// read from documents, and by the plug-in registry. Thread-safe.
#pragma once

#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/orvkit/OVKironFilterPlugin.h"

class FluxelKRPluginLoader {
 public:
  static std::vector<std::string> pluginFolders();

  // `loadKRPluginsFromPath:`: installs the bundles of one folder; the
  // plug-ins that this call installed, in folder order. Failures are logged.
  static std::vector<foundation::Ref<orvkit::OVKironFilterPlugin>> loadKRPluginsFromPath(const std::string& folder);
  // Reads every plug-in folder once per process.
  static void loadPluginsFromKnownFoldersOnce();
  // Reads every plug-in folder again (bundles added since are installed).
  static void reloadPluginsFromKnownFolders();

  static foundation::Ref<orvkit::OVKironFilterPlugin> pluginWithPackageIdentifier(const std::string& identifier);
  static foundation::Ref<orvkit::OVKironFilterPlugin> pluginNamed(const std::string& name);
  // The installed filter plug-ins, in install order.
  static std::vector<foundation::Ref<orvkit::OVKironFilterPlugin>> installedPlugins();
};
