// FluxelScriptTabControllerFactory: makers of the scripted nodes' tab
// controllers by class name ("FluxelScriptViewController",
// "FluxelCapsuleContentsViewController"), registered by the user-interface
// library at start-up. Without a maker, nodes have no tab controllers.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/foundation/Object.h"

class FluxelScriptTabControllerFactory {
 public:
  using Maker = std::function<foundation::Ref<foundation::Object>()>;
  static constexpr const char* kScriptViewController = "FluxelScriptViewController";
  static constexpr const char* kAssetsViewController = "FluxelCapsuleContentsViewController";

  static FluxelScriptTabControllerFactory& shared();
  // Registers (or, with an empty maker, removes) the maker of a controller class.
  void registerMaker(const std::string& controllerClass, Maker maker);
  foundation::Ref<foundation::Object> makeController(const std::string& controllerClass) const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Maker> makers_;
};
