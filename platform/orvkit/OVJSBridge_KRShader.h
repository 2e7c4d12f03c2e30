// OVJSBridge_KRShader: an ARB fragment program made by a script.
//
// Script API: new KRShader(arbText) (at most kMaximumProgramText bytes; a
// text GL rejects throws with GL's message), setParameter(index, x, y, z, w)
// (program.local[index]; true when set).
#pragma once

#include "platform/kiron/KRRef.h"
#include "platform/orvscript/OVJSBridgeObject.h"

namespace orvkit {

class OVJSBridge_KRShader : public orvscript::OVJSBridgeObject {
 public:
  static constexpr size_t kMaximumProgramText = 64 * 1024;

  OVJSBridge_KRShader(KRShaderRef shader, duk_context* context, foundation::Object* owner);
  ~OVJSBridge_KRShader() override;
  std::string className() const override { return "OVJSBridge_KRShader"; }
  std::string constructorName() const override { return "KRShader"; }
  std::vector<std::string> objectFunctionNames() const override { return {"setParameter"}; }
  KRShaderRef krShader() const { return shader_; }
  static orvscript::OVJSBridgeClass bridgeClass();

 protected:
  orvscript::OVJSResult callFunction(const std::string& name, const foundation::Array& arguments) override;
  void releaseNativeObject() override;

 private:
  KRShaderRef shader_;
};

}  // namespace orvkit
