// OVJSBridge_OSCEvent: the `event` of on-screen-control scripts.
//
// Script API (read-only): type, imageX, imageY, imageWidth, imageHeight,
// viewSurface (overlay events only), imageToViewTransform (16 numbers, row
// major, or undefined), convertImagePointToView(x, y) -> {x, y} or undefined.
// The event lives for one call: the node invalidates it when the call ends,
// so a script that keeps it cannot reach a viewer that may be gone.
#pragma once

#include <optional>

#include "engine/FluxelViewerServices.h"
#include "platform/orvscript/OVJSBridgeObject.h"

class OVJSBridge_OSCEvent : public orvscript::OVJSBridgeObject {
 public:
  // A mouse event (type: the key, "mouseDown" when none).
  OVJSBridge_OSCEvent(duk_context* context, foundation::Object* ownerNode, foundation::Object* oscCallback,
                      const std::string& eventType, FluxelPoint mouseLocation);
  // An overlay event.
  OVJSBridge_OSCEvent(duk_context* context, foundation::Object* ownerNode, foundation::Object* oscCallback,
                      KRSurfaceRef oscSurface);
  ~OVJSBridge_OSCEvent() override;
  std::string className() const override { return "OVJSBridge_OSCEvent"; }
  std::string constructorName() const override { return "<OSCEvent>"; }
  std::vector<std::string> objectPropertyNames() const override {
    return {"type", "imageX", "imageY", "imageWidth", "imageHeight", "viewSurface", "imageToViewTransform"};
  }
  std::vector<std::string> objectFunctionNames() const override { return {"convertImagePointToView"}; }

 protected:
  orvscript::OVJSResult propertyValue(const std::string& name) override;
  orvscript::OVJSResult callFunction(const std::string& name, const foundation::Array& arguments) override;
  void releaseNativeObject() override;

 private:
  FluxelOSCController* controller() const;
  const std::optional<FluxelOSCTransform>& transform();

  foundation::Object* oscCallback_;  // not owned; cleared on invalidation
  std::string typeStr_;
  KRSurfaceRef surf_ = nullptr;
  FluxelPoint mouseLoc_{};
  std::optional<FluxelOSCTransform> imageToViewTrs_;
  bool transformFetched_ = false;
  foundation::Ref<orvscript::OVJSBridgeObject> jsSurfBridge_;
};
