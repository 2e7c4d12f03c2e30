// OVPlugin: the base of the application framework's plug-ins, and the table
// of plug-ins installed in this process.
//
// A plug-in answers its package identifier (unique among installed plug-ins)
// and its name. Installed plug-ins stay for the life of the process; the
// table keeps them in install order. Callers: the plug-in kinds that install
// themselves (OVKironFilterPlugin) and the engine's look-ups. Thread-safe.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"

namespace orvkit {

class OVPlugin : public foundation::Object {
 public:
  OVPlugin(std::string packageIdentifier, std::string pluginName);
  std::string className() const override { return "OVPlugin"; }
  // "<Class: 0x... -- name (identifier)>"
  std::string description() const override;

  const std::string& packageIdentifier() const { return packageIdentifier_; }
  const std::string& pluginName() const { return pluginName_; }

  // The installed plug-in with that identifier, or none.
  static foundation::Ref<OVPlugin> pluginWithPackageIdentifier(const std::string& packageIdentifier);
  // Every installed plug-in, in install order.
  static std::vector<foundation::Ref<OVPlugin>> installedPlugins();

 protected:
  // Adds `plugin` to the table; NO (nothing changed) when its identifier is
  // taken already.
  static bool registerInstalledPlugin(foundation::Ref<OVPlugin> plugin);

 private:
  static std::mutex& tableLock();
  static std::vector<foundation::Ref<OVPlugin>>& table();

  std::string packageIdentifier_;
  std::string pluginName_;
};

}  // namespace orvkit
