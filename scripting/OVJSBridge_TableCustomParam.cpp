/*
 * Resolves detailView in steps: the parameter's view controller supplies the detail controller,
 * and the owning node supplies its bridge for this script context. Any step that yields null ends
 * in undefined.
 */
#include "scripting/OVJSBridge_TableCustomParam.h"

#include "engine/FluxelNode.h"

#include "engine/FluxelParameter.h"
#include "scripting/FluxelScriptNodeProxyOwner.h"

OVJSBridge_TableCustomParam::OVJSBridge_TableCustomParam(FluxelParameter* parameter, duk_context* context,
                                                         foundation::Object* owner)
    : OVJSBridgeObject(context, owner), param_(parameter) {}

orvscript::OVJSResult OVJSBridge_TableCustomParam::propertyValue(const std::string& name) {
  // param_ is null once releaseNativeObject has run.
  if (name != "detailView" || !param_) return std::nullopt;
  // Casting a null or unrelated controller gives null, which the check on detail below catches.
  auto* source = dynamic_cast<FluxelDetailViewControllerSource*>(param_->customViewController());
  auto* node = dynamic_cast<FluxelScriptNodeProxyOwner*>(owner());
  foundation::Object* detail = source ? source->detailViewController() : nullptr;
  if (!detail || !node) return std::nullopt;
  foundation::Ref<orvscript::OVJSBridgeObject> presenter =
      node->bridgeForViewControllerInJSContext(detail, jsContextRef());
  if (!presenter) return std::nullopt;
  return foundation::Value(foundation::Ref<foundation::Object>(presenter));
}
