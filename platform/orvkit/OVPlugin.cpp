// Plug-in base and the process-wide table of installed plug-ins.
#include "platform/orvkit/OVPlugin.h"

#include "platform/foundation/Format.h"

namespace orvkit {

OVPlugin::OVPlugin(std::string packageIdentifier, std::string pluginName)
    : packageIdentifier_(std::move(packageIdentifier)), pluginName_(std::move(pluginName)) {}

std::string OVPlugin::description() const {
  return foundation::format("<%s: %p -- %s (%s)>", className().c_str(), static_cast<const void*>(this),
                            pluginName_.c_str(), packageIdentifier_.c_str());
}

std::mutex& OVPlugin::tableLock() {
  static std::mutex lock;
  return lock;
}

// Never destroyed: plug-ins may still run while static objects go away.
std::vector<foundation::Ref<OVPlugin>>& OVPlugin::table() {
  static auto* plugins = new std::vector<foundation::Ref<OVPlugin>>();
  return *plugins;
}

foundation::Ref<OVPlugin> OVPlugin::pluginWithPackageIdentifier(const std::string& packageIdentifier) {
  std::lock_guard<std::mutex> hold(tableLock());
  for (const auto& plugin : table())
    if (plugin->packageIdentifier() == packageIdentifier) return plugin;
  return nullptr;
}

std::vector<foundation::Ref<OVPlugin>> OVPlugin::installedPlugins() {
  std::lock_guard<std::mutex> hold(tableLock());
  return table();
}

bool OVPlugin::registerInstalledPlugin(foundation::Ref<OVPlugin> plugin) {
  if (!plugin) return false;
  std::lock_guard<std::mutex> hold(tableLock());
  for (const auto& installed : table())
    if (installed->packageIdentifier() == plugin->packageIdentifier()) return false;
  table().push_back(std::move(plugin));
  return true;
}

}  // namespace orvkit
