// Finding and installing filter plug-ins in the plug-in folders.
#include "engine/FluxelKRPluginLoader.h"

#include <mutex>

#include "platform/foundation/FileIO.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/StandardFolders.h"
#include "platform/orvkit/OVPluginBundle.h"

using foundation::FileIO;
using foundation::Ref;
using orvkit::OVKironFilterPlugin;

namespace {

// Turns the bundles in the plug-in folders into installed filter plug-ins and answers look-ups
// about them. A look-up first makes sure the folders have been scanned, then asks the process-wide
// list of orvkit::OVPlugin, so no plug-in is stored here. The scan flag is the only state of its
// own, and this lock guards it. The lock is not recursive, so nothing that runs during a scan may
// call a look-up or the reload on the same thread.
std::mutex& scanLock() {
  static std::mutex lock;
  return lock;
}

bool scannedOnce = false;  // guarded by scanLock

// The comparison is case-sensitive, and the name must be longer than the suffix: with the
// extension "plugin", "Glow.plugin" (11 characters against 7) passes, while a bare ".plugin" does
// not.
bool isBundleName(const std::string& name) {
  const std::string suffix = std::string(".") + orvkit::OVPluginBundle::kBundleExtension;
  return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The caller must hold scanLock. The flag is set after the last folder, so a scan ended by an
// exception is tried again on the next look-up.
void scanKnownFolders() {
  for (const std::string& folder : FluxelKRPluginLoader::pluginFolders()) FluxelKRPluginLoader::loadKRPluginsFromPath(folder);
  scannedOnce = true;
}

}  // namespace

std::vector<std::string> FluxelKRPluginLoader::pluginFolders() {
  using foundation::StandardFolders;
  std::vector<std::string> folders;
  for (const std::string& support : StandardFolders::applicationSupportFolders())
    folders.push_back(FileIO::appendPathComponent(FileIO::appendPathComponent(support, "Cascor"), "Kiron Plugins"));
  // The spelling is the outer loop, so "Plug-Ins" of every library folder comes before "Plugins"
  // of any. Two support and two library folders give 2 + 2 * 2 = 6 paths, whether or not they
  // exist.
  for (const char* plugIns : {"Plug-Ins", "Plugins"})
    for (const std::string& library : StandardFolders::libraryFolders())
      folders.push_back(FileIO::appendPathComponent(FileIO::appendPathComponent(library, plugIns), "Kiron"));
  return folders;
}

std::vector<Ref<OVKironFilterPlugin>> FluxelKRPluginLoader::loadKRPluginsFromPath(const std::string& folder) {
  std::vector<Ref<OVKironFilterPlugin>> loaded;
  // The folders may have moved since the last read (CASCOR_FOLDER_ROOT).
  OVKironFilterPlugin::setPluginSearchFolders(pluginFolders());
  bool isDirectory = false;
  if (!FileIO::fileExists(folder, &isDirectory) || !isDirectory) return loaded;
  std::optional<std::vector<std::string>> names = FileIO::contentsOfDirectory(folder, nullptr);
  if (!names) return loaded;
  for (const std::string& name : *names) {
    if (!isBundleName(name)) continue;
    const std::string path = FileIO::appendPathComponent(folder, name);
    std::vector<std::string> identifiers;
    Ref<foundation::Error> error;
    // One bundle can bring several plug-ins, hence a list of identifiers. A bundle that fails is
    // logged and passed over, so the rest of the folder still loads.
    if (!OVKironFilterPlugin::installPluginsFromURLNewPackageIdentifiers(path, &identifiers, &error)) {
      foundation::logMessage("** unable to install plugin bundle at path: %s (%s)", path.c_str(),
                             error ? error->localizedDescription().c_str() : "unknown error");
      continue;
    }
    for (const std::string& identifier : identifiers) {
      // The cast gives null both for an identifier that is not found and for a plug-in that is not
      // a filter.
      auto* plugin = dynamic_cast<OVKironFilterPlugin*>(orvkit::OVPlugin::pluginWithPackageIdentifier(identifier).get());
      if (plugin)
        loaded.emplace_back(plugin);
      else
        foundation::logMessage("** failed to correctly load plugin for package ID '%s'", identifier.c_str());
    }
  }
  return loaded;
}

void FluxelKRPluginLoader::loadPluginsFromKnownFoldersOnce() {
  // Held through the whole scan, so a second thread waits for the full set instead of seeing half
  // of it.
  std::lock_guard<std::mutex> hold(scanLock());
  if (!scannedOnce) scanKnownFolders();
}

void FluxelKRPluginLoader::reloadPluginsFromKnownFolders() {
  std::lock_guard<std::mutex> hold(scanLock());
  // This scan sets the flag too, so a reload that comes first also serves later look-ups.
  scanKnownFolders();
}

Ref<OVKironFilterPlugin> FluxelKRPluginLoader::pluginWithPackageIdentifier(const std::string& identifier) {
  if (identifier.empty()) return nullptr;
  loadPluginsFromKnownFoldersOnce();
  return Ref<OVKironFilterPlugin>(
      dynamic_cast<OVKironFilterPlugin*>(orvkit::OVPlugin::pluginWithPackageIdentifier(identifier).get()));
}

Ref<OVKironFilterPlugin> FluxelKRPluginLoader::pluginNamed(const std::string& name) {
  if (name.empty()) return nullptr;
  for (const Ref<OVKironFilterPlugin>& plugin : installedPlugins())
    if (plugin->pluginName() == name) return plugin;
  return nullptr;
}

std::vector<Ref<OVKironFilterPlugin>> FluxelKRPluginLoader::installedPlugins() {
  loadPluginsFromKnownFoldersOnce();
  std::vector<Ref<OVKironFilterPlugin>> plugins;
  for (const Ref<orvkit::OVPlugin>& plugin : orvkit::OVPlugin::installedPlugins())
    if (auto* filter = dynamic_cast<OVKironFilterPlugin*>(plugin.get())) plugins.emplace_back(filter);
  return plugins;
}
