// OVJSBridge_CascorRenderer: one embedded effect bound to one render engine,
// lent to a render script by the supernode's render provider for one run.
//
// Script API: params (read and write: "Slider 1" … "Slider 8" and "Color
// Picker 1" … "Color Picker 4" are kept, other keys dropped),
// renderInSurface(surface): renders the effect into the surface with the
// params as host values (sliders as numbers; colour pickers given as
// [r, g, b, a], {r, g, b, a} or a Color) and the textures bound to the
// surface's drawing context as inputs. Time spent rendering does not count
// against the script's time limit.
#pragma once

#include <set>

#include "engine/FluxelKRMultipassRender.h"
#include "engine/FluxelNode.h"
#include "engine/FluxelTree.h"
#include "platform/kiron/KRTypes.h"
#include "platform/orvscript/OVJSBridgeObject.h"

namespace orvkit {
class OVXRenderContext;
}

class OVJSBridge_CascorRenderer : public orvscript::OVJSBridgeObject {
 public:
  OVJSBridge_CascorRenderer(foundation::Ref<FluxelKRMultipassRender> renderer, foundation::Ref<FluxelTree> tree,
                            duk_context* context, foundation::Object* owner);
  std::string className() const override { return "OVJSBridge_CascorRenderer"; }
  std::string constructorName() const override { return "<CascorRenderer>"; }
  std::vector<std::string> objectPropertyNames() const override { return {"params"}; }
  bool canWriteProperty(const std::string& name) const override { return name == "params"; }
  std::vector<std::string> objectFunctionNames() const override { return {"renderInSurface"}; }

  FluxelTree* tree() const { return tree_.get(); }
  const std::optional<foundation::Dictionary>& params() const { return params_; }
  void setParams(const foundation::Value& object);
  // The colour a "Color Picker n" entry gives: [r, g, b(, a)], {r, g, b(, a)} or a Color object.
  static std::optional<KRRGBA> colorFromParamValue(const foundation::Value& value);

 protected:
  orvscript::OVJSResult propertyValue(const std::string& name) override;
  void setPropertyValue(const std::string& name, const foundation::Value& value) override;
  orvscript::OVJSResult callFunction(const std::string& name, const foundation::Array& arguments) override;
  void releaseNativeObject() override;

 private:
  void renderInSurface(const foundation::Value& surface);
  void applyParams(orvkit::OVXRenderContext& context);

  foundation::Ref<FluxelKRMultipassRender> mpRender_;
  foundation::Ref<FluxelTree> tree_;
  std::optional<foundation::Dictionary> params_;
  std::set<std::string> reportedKeys_;
};
