// OVJSBridge_KRTexture: an imaging texture lent to a script.
//
// Script API: width, height, sampling (writable: the texture's sampling mode).
// Handed out by the engine only (surface.texture, render inputs); scripts
// cannot make one. Holds the texture until invalidated or released.
#pragma once

#include "platform/kiron/KRRef.h"
#include "platform/orvscript/OVJSBridgeObject.h"

namespace orvkit {

class OVJSBridge_KRTexture : public orvscript::OVJSBridgeObject {
 public:
  OVJSBridge_KRTexture(KRTextureRef texture, duk_context* context, foundation::Object* owner);
  ~OVJSBridge_KRTexture() override;
  std::string className() const override { return "OVJSBridge_KRTexture"; }
  std::string constructorName() const override { return "KRTexture"; }
  std::vector<std::string> objectPropertyNames() const override { return {"width", "height", "sampling"}; }
  bool canWriteProperty(const std::string& name) const override { return name == "sampling"; }
  KRTextureRef krTexture() const { return texture_; }
  static orvscript::OVJSBridgeClass bridgeClass() { return {"KRTexture", nullptr, {}}; }

 protected:
  orvscript::OVJSResult propertyValue(const std::string& name) override;
  void setPropertyValue(const std::string& name, const foundation::Value& value) override;
  void releaseNativeObject() override;

 private:
  KRTextureRef texture_;
};

}  // namespace orvkit
