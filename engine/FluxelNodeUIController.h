// FluxelNodeUIController: base of the node-specific editors, as a model.
//
// A node whose class has a custom UI makes its controller at construction
// (through FluxelNodeUIControllerFactory, which a UI library fills; a headless
// process has no makers, so such nodes simply have none), tells it setOwner()
// with itself, and setOwner(nullptr) before letting it go. The controller
// keeps the floater controllers it serves and one view per floater; views are
// opaque objects of the UI library. The engine makes no widget.
//
// The floater questions are optional: nullopt means "does not answer", and
// the node then gives its own default.
#pragma once

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "engine/FluxelGraphTypes.h"
#include "platform/foundation/Object.h"

class FluxelNode;

class FluxelNodeUIController : public foundation::Object {
 public:
  FluxelNodeUIController() = default;

  void setOwner(FluxelNode* node) { owner_ = node; }
  FluxelNode* owner() const { return owner_; }

  virtual std::optional<FluxelSize> preferredImageFloaterSize() const { return std::nullopt; }
  virtual std::optional<FluxelSize> minimumImageFloaterSize() const { return std::nullopt; }
  virtual std::optional<bool> imageFloaterIsResizable() const { return std::nullopt; }
  virtual std::optional<bool> floaterViewShouldBeEmbeddedIfWindowNotAvailable() const { return std::nullopt; }
  // The view for that floater, made on request and remembered per floater.
  virtual std::optional<foundation::Ref<foundation::Object>> imageFloaterViewWithController(
      foundation::Object* floaterController);
  // Forgets that floater's view.
  virtual void imageFloaterDidFinishForController(foundation::Object* floaterController);

  void addFloaterControllerView(foundation::Object* floaterController, foundation::Ref<foundation::Object> view);
  void removeFloaterController(foundation::Object* floaterController);
  foundation::Object* viewForFloaterController(foundation::Object* floaterController) const;
  size_t floaterControllerCount() const;

  std::string className() const override { return "FluxelNodeUIController"; }

 protected:
  // Makes the view of a new floater; the base has none to offer.
  virtual foundation::Ref<foundation::Object> makeFloaterView(foundation::Object*) { return nullptr; }

 private:
  FluxelNode* owner_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<std::pair<foundation::Ref<foundation::Object>, foundation::Ref<foundation::Object>>> floaters_;
};
