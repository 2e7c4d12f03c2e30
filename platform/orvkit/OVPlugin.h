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

  // A name as the last part of a package identifier: lower case, every run of
  // characters outside [a-z0-9] one "_", none at either end ("My Preset" →
  // "my_preset"). A name whose letters are all outside ASCII gives "u" and
  // their code points in hex ("Ü" → "u00dc"), so a name with a letter or digit
  // never gives an empty text; the result never holds "/" or "..".
  static std::string standardizeNameForPackageID(const std::string& name);

  // The installed plug-in with that identifier, or none.
  static foundation::Ref<OVPlugin> pluginWithPackageIdentifier(const std::string& packageIdentifier);
  // Every installed plug-in, in install order.
  static std::vector<foundation::Ref<OVPlugin>> installedPlugins();

 protected:
  // For plug-ins read from files: sets the identity once it is known.
  void setIdentity(std::string packageIdentifier, std::string pluginName) {
    packageIdentifier_ = std::move(packageIdentifier);
    pluginName_ = std::move(pluginName);
  }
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
