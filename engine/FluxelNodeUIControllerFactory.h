// FluxelNodeUIControllerFactory: makers of node UI controllers by class name.
//
// The user-interface library registers one maker per controller class
// ("FluxelNodeUIController_Levels", ...) at start-up; nodes ask for the class
// their descriptor names. Without a maker (a headless process) nodes get no
// controller and answer their own defaults.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/foundation/Object.h"

class FluxelNodeUIController;

class FluxelNodeUIControllerFactory {
 public:
  using Maker = std::function<foundation::Ref<FluxelNodeUIController>()>;

  static FluxelNodeUIControllerFactory& shared();

  // Registers (or, with an empty maker, removes) the maker of a controller class.
  void registerMaker(const std::string& controllerClass, Maker maker);
  // A new controller of that class, or none when no maker is registered.
  foundation::Ref<FluxelNodeUIController> makeController(const std::string& controllerClass) const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Maker> makers_;
};
