// OVJSBridge_KRDrawContext: the drawing state of a script surface.
//
// Script API: setShader(shader), setTexture(i, texture) (i from 0 to 7; the
// textures bound here are what renderInSurface hands the effect as its
// inputs, in index order), drawQuad() (runs the shader over the whole
// surface; true when drawn). Made by its surface only.
#pragma once

#include "platform/kiron/KRRef.h"
#include "platform/orvscript/OVJSBridgeObject.h"

namespace orvkit {

class OVJSBridge_KRDrawContext : public orvscript::OVJSBridgeObject {
 public:
  static constexpr int kTextureUnits = 8;

  OVJSBridge_KRDrawContext(KRSurfaceRef surface, duk_context* context, foundation::Object* owner);
  ~OVJSBridge_KRDrawContext() override;
  std::string className() const override { return "OVJSBridge_KRDrawContext"; }
  std::string constructorName() const override { return "KRDrawContext"; }
  std::vector<std::string> objectFunctionNames() const override { return {"setShader", "setTexture", "drawQuad"}; }
  KRDrawContextRef krDrawContext() const { return drawContext_; }
  static orvscript::OVJSBridgeClass bridgeClass() { return {"KRDrawContext", nullptr, {}}; }

 protected:
  orvscript::OVJSResult callFunction(const std::string& name, const foundation::Array& arguments) override;
  void releaseNativeObject() override;

 private:
  KRSurfaceRef surface_;
  KRDrawContextRef drawContext_;
};

}  // namespace orvkit
