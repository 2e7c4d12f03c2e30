// OVJSBridge_KRSurface: an imaging surface lent to a script for one run.
//
// Script API: width, height, clear(color) (a Color; transparent black
// without one), texture (the surface's texture), drawingContext (one per
// surface). Handed out by the engine only (temporary surfaces of a render
// run); invalidated, with its texture and drawing context, when the run ends.
#pragma once

#include "platform/foundation/Object.h"
#include "platform/kiron/KRRef.h"
#include "platform/orvkit/OVJSBridge_KRDrawContext.h"
#include "platform/orvkit/OVJSBridge_KRTexture.h"

namespace orvkit {

class OVJSBridge_KRSurface : public orvscript::OVJSBridgeObject {
 public:
  OVJSBridge_KRSurface(KRSurfaceRef surface, duk_context* context, foundation::Object* owner);
  ~OVJSBridge_KRSurface() override;
  std::string className() const override { return "OVJSBridge_KRSurface"; }
  std::string constructorName() const override { return "KRSurface"; }
  std::vector<std::string> objectPropertyNames() const override {
    return {"width", "height", "texture", "drawingContext"};
  }
  std::vector<std::string> objectFunctionNames() const override { return {"clear"}; }
  static orvscript::OVJSBridgeClass bridgeClass() { return {"KRSurface", nullptr, {}}; }

  KRSurfaceRef krSurface() const { return surface_; }
  // Made on first use; null once invalidated.
  OVJSBridge_KRDrawContext* drawingContext();

 protected:
  orvscript::OVJSResult propertyValue(const std::string& name) override;
  orvscript::OVJSResult callFunction(const std::string& name, const foundation::Array& arguments) override;
  void releaseNativeObject() override;

 private:
  KRSurfaceRef surface_;
  foundation::Ref<OVJSBridge_KRDrawContext> drawingContext_;
  foundation::Ref<OVJSBridge_KRTexture> texture_;
};

}  // namespace orvkit
