/*
 * Keeps a locked table from controller class names to maker functions and runs the matching maker
 * on request; an unknown name gives null.
 */
#include "scripting/FluxelScriptTabControllerFactory.h"

FluxelScriptTabControllerFactory& FluxelScriptTabControllerFactory::shared() {
  // Deliberately not deleted, so the factory stays usable while other static objects are destroyed
  // at exit.
  static auto* factory = new FluxelScriptTabControllerFactory;
  return *factory;
}

void FluxelScriptTabControllerFactory::registerMaker(const std::string& controllerClass, Maker maker) {
  std::lock_guard lock(mutex_);
  if (maker)
    makers_[controllerClass] = std::move(maker);
  else
    makers_.erase(controllerClass);
}

foundation::Ref<foundation::Object> FluxelScriptTabControllerFactory::makeController(
    const std::string& controllerClass) const {
  Maker maker;
  {
    std::lock_guard lock(mutex_);
    auto it = makers_.find(controllerClass);
    if (it == makers_.end()) return nullptr;
    maker = it->second;
  }
  // Runs on a copy after the lock is released, so a maker may itself call the factory without
  // deadlock.
  return maker();
}
