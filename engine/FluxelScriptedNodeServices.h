// What the engine asks of scripted nodes (the scripted-node family implements it).
#pragma once

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

// Hooks of the base class of script-programmed nodes. The plug-in registry
// makes a node from a script plug-in only when the plug-in's class is that
// base class or a subclass (FluxelNodeClass::isSubclassOf).
class FluxelScriptableNodeHooks {
 public:
  virtual ~FluxelScriptableNodeHooks() = default;
  // Installs the scripts (script key -> text; the parameters are rebuilt from
  // the interface they define) and keeps a copy of the assets (none: empty).
  virtual void installScriptsAndAssets(const foundation::Dictionary& scripts, const foundation::Array* assets) = 0;
  // The script plug-in the node was made from; held, replacing any earlier one.
  virtual void setOriginatingPlugin(foundation::Ref<foundation::Object> plugin) = 0;
};
