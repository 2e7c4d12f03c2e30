// What the engine asks of scripted nodes (the scripted-node family implements it).
#pragma once

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

#include <string>
#include <vector>

// Hooks of the base class of script-programmed nodes. The plug-in registry
// makes a node from a script plug-in only when the plug-in's class is that
// base class or a subclass (FluxelNodeClass::isSubclassOf).
class FluxelScriptableNodeHooks {
 public:
  virtual ~FluxelScriptableNodeHooks() = default;
  // Installs the scripts (script key -> text; the parameters are rebuilt from
  // the interface they define) and keeps a copy of the assets (none: empty).
  virtual void installScriptsAndAssets(const foundation::Dictionary& scripts, const foundation::Array* assets) = 0;
  // The same with the package's asset names (index i names asset i; "" names none).
  virtual void installScriptsAssetsAndNames(const foundation::Dictionary& scripts, const foundation::Array* assets,
                                            const std::vector<std::string>& assetNames) = 0;
  // The script plug-in the node was made from; held, replacing any earlier one.
  virtual void setOriginatingPlugin(foundation::Ref<foundation::Object> plugin) = 0;
};

// What scripted nodes ask of the plug-in registry (which installs itself with
// setShared when it starts; without one, presets are not kept).
class FluxelScriptPluginRegistry {
 public:
  virtual ~FluxelScriptPluginRegistry() = default;
  virtual std::vector<std::string> registeredPluginPackageIDs() const = 0;
  // Replaces a plug-in with the same identifier; saves it among the user's presets when asked.
  virtual void addScriptPluginSaveInUserPresetsSpec(foundation::Ref<foundation::Object> plugin, bool saveInUserPresets,
                                                    const foundation::Dictionary* presetDescription) = 0;
  virtual foundation::Ref<foundation::Object> pluginWithPackageIdentifier(const std::string& packageID) const = 0;

  static FluxelScriptPluginRegistry* shared();
  static void setShared(FluxelScriptPluginRegistry* registry);  // not owned; none removes it
};
