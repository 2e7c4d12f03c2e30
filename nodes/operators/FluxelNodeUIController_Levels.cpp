/*
 * Registers this model with the controller factory and keeps the histogram and its revision count
 * under one mutex, so a reader on another thread sees neither half written.
 */
#include "nodes/operators/FluxelNodeUIController_Levels.h"

#include "engine/FluxelNodeUIControllerFactory.h"

const char* const FluxelNodeUIController_Levels::kClassName = "FluxelNodeUIController_Levels";

void FluxelNodeUIController_Levels::registerMaker() {
  FluxelNodeUIControllerFactory::shared().registerMaker(
      kClassName, [] { return foundation::Ref<FluxelNodeUIController>(foundation::make<FluxelNodeUIController_Levels>()); });
}

void FluxelNodeUIController_Levels::setHistogramData(const foundation::Data* data) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Null or too little data drops the previous histogram instead of keeping it, and the revision
  // rises even then, so clearing also counts as a redraw request.
  if (data && data->size() >= kMinHistogramBytes) histogram_ = *data;
  else histogram_.reset();
  ++displayRevision_;
}

std::optional<foundation::Data> FluxelNodeUIController_Levels::histogramData() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return histogram_;
}

uint64_t FluxelNodeUIController_Levels::displayRevision() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return displayRevision_;
}
