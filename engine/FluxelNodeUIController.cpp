/*
 * Keeps a mutex-guarded list that pairs each floater controller with its view, compared by
 * identity. A request for a view looks in the list first and makes and enters a new one only when
 * nothing is found; finishing drops the entry and the references it holds.
 */
#include "engine/FluxelNodeUIController.h"

using foundation::Object;
using foundation::Ref;

std::optional<Ref<Object>> FluxelNodeUIController::imageFloaterViewWithController(Object* floaterController) {
  if (Object* known = viewForFloaterController(floaterController)) return Ref<Object>(known);
  // Made without the lock held, so an override may itself call the list methods, which each take
  // the mutex.
  Ref<Object> view = makeFloaterView(floaterController);
  // Nothing is entered when no view is made, so the next request tries again.
  if (!view) return std::nullopt;
  addFloaterControllerView(floaterController, view);
  return view;
}

void FluxelNodeUIController::imageFloaterDidFinishForController(Object* floaterController) {
  removeFloaterController(floaterController);
}

void FluxelNodeUIController::addFloaterControllerView(Object* floaterController, Ref<Object> view) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& entry : floaters_)
    if (entry.first.get() == floaterController) {
      entry.second = std::move(view);
      return;
    }
  floaters_.emplace_back(Ref<Object>(floaterController), std::move(view));
}

void FluxelNodeUIController::removeFloaterController(Object* floaterController) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(floaters_, [&](const auto& entry) { return entry.first.get() == floaterController; });
}

// The returned pointer is borrowed; the entry holds the reference.
Object* FluxelNodeUIController::viewForFloaterController(Object* floaterController) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& entry : floaters_)
    if (entry.first.get() == floaterController) return entry.second.get();
  return nullptr;
}

size_t FluxelNodeUIController::floaterControllerCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return floaters_.size();
}
