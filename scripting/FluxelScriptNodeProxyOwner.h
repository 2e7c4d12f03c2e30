// What the script-visible node proxies ask of their node.
//
// The scriptable node implements FluxelScriptNodeProxyOwner, the supernode
// FluxelSupernodeProxyOwner; the proxies (OVJSBridge_CascorNode,
// OVJSBridge_CapsuleNode) hold the node as their bridge owner and reach it
// only through these operations. Indexes here are 0-based; the proxies turn
// the scripts' 1-based indexes into them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/kiron/KRTypes.h"
#include "platform/orvscript/OVJSBridgeObject.h"

class FluxelParameter;
class FluxelTree;

class FluxelScriptNodeProxyOwner {
 public:
  virtual ~FluxelScriptNodeProxyOwner() = default;

  virtual std::string scriptNodeName() const = 0;
  virtual std::vector<FluxelParameter*> scriptParameters() const = 0;
  // The parameter's value as JSON-able data (colours as [r, g, b, a], ...).
  virtual foundation::Value jsonableValueForParamAtIndex(int64_t index) const = 0;

  virtual foundation::Array embeddedAssets() const = 0;
  // −1 when no asset carries that name.
  virtual int64_t indexOfEmbeddedAssetWithName(const std::string& name) const = 0;
  virtual void scriptShouldSetAssetForIndex(foundation::Value asset, int64_t index) = 0;

  // The script object of a custom parameter (a table parameter), or none.
  virtual foundation::Ref<orvscript::OVJSBridgeObject> bridgeForCustomParameter(FluxelParameter* parameter,
                                                                               duk_context* context) = 0;
  // The presenter object of a detail view controller, in that context.
  virtual foundation::Ref<orvscript::OVJSBridgeObject> bridgeForViewControllerInJSContext(
      foundation::Object* viewController, duk_context* context) = 0;
  // Gives the text to the first subview of a custom parameter's view; false
  // when it has none that takes a text.
  virtual bool setTextOfCustomParameter(FluxelParameter* parameter, const std::string& text) = 0;
  virtual void refreshParameterAtIndex(int64_t index) = 0;
  virtual void valueChangedForParameter(FluxelParameter* parameter) = 0;
};

class FluxelSupernodeProxyOwner : public FluxelScriptNodeProxyOwner {
 public:
  // A renderer object for an embedded effect; none outside a render-script run.
  virtual foundation::Ref<orvscript::OVJSBridgeObject> getBridgeCascorRendererForTree(FluxelTree* tree,
                                                                                     duk_context* context) = 0;
  // A surface object from the render's pool, of the render's default size
  // when a side is below 1; none outside a render-script run.
  virtual foundation::Ref<orvscript::OVJSBridgeObject> getBridgeSurfaceFromPoolWithSize(KRSize size,
                                                                                       duk_context* context) = 0;
  // The budget of the render-script run under way, or none outside one.
  virtual class FluxelScriptRenderBudget* currentRenderBudget() = 0;
};
