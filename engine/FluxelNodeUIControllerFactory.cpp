/*
 * Maps controller class names to maker functions in one process-wide, mutex-guarded table, from
 * which new controllers are made on request.
 */
#include "engine/FluxelNodeUIControllerFactory.h"

#include "engine/FluxelNodeUIController.h"

FluxelNodeUIControllerFactory& FluxelNodeUIControllerFactory::shared() {
  static FluxelNodeUIControllerFactory factory;
  return factory;
}

void FluxelNodeUIControllerFactory::registerMaker(const std::string& controllerClass, Maker maker) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (maker) makers_[controllerClass] = std::move(maker);
  else makers_.erase(controllerClass);
}

foundation::Ref<FluxelNodeUIController> FluxelNodeUIControllerFactory::makeController(
    const std::string& controllerClass) const {
  Maker maker;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = makers_.find(controllerClass);
    if (it == makers_.end()) return nullptr;
    // Copied so that it runs after the lock is released: a maker may then use this factory itself,
    // and a slow one blocks nobody.
    maker = it->second;
  }
  return maker();
}
