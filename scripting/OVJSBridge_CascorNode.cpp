/*
 * Gives a script access to its node's name, assets and parameters. Reads and calls enter through
 * propertyValue and callFunction, which check the owner once; the private helpers then use node()
 * unchecked, so they must be reached through callFunction. Script indexes become 0-based in
 * indexFromArgument before any list is touched. Assets are wrapped on the way out and converted
 * back on the way in, and a parameter change is told first to the node, then to observers.
 */
#include "scripting/OVJSBridge_CascorNode.h"

#include "engine/FluxelNode.h"

#include <cmath>

#include "engine/FluxelGraphTypes.h"
#include "engine/FluxelParameter.h"
#include "engine/FluxelTree.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThreadDispatcher.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/orvkit/OVJSBridge_ByteBuffer.h"
#include "scripting/OVJSBridge_CascorTree.h"

namespace {

// What String(value) gives in a script, for the values a script can pass.
std::string scriptText(const foundation::Value& value) {
  if (const std::string* text = value.asString()) return *text;
  if (value.isBoolean()) return value.boolValue() ? "true" : "false";
  if (value.isNull()) return "null";
  if (value.isInteger() || value.isReal()) {
    double number = value.doubleValue();
    if (std::isnan(number)) return "NaN";
    if (std::isinf(number)) return number > 0 ? "Infinity" : "-Infinity";
    // Whole numbers are written without a decimal point or exponent, so 3.0 gives "3". From 1e21
    // on, scripts use exponent form, which the loop below produces.
    if (number == std::floor(number) && std::fabs(number) < 1e21) return foundation::format("%.0f", number);
    // Takes the fewest digits that read back as the same double: 0.1 succeeds at one digit and
    // gives "0.1", not "0.10000000000000001". Seventeen digits are enough for any finite double,
    // so the loop finds a match.
    for (int digits = 1; digits <= 17; ++digits) {
      std::string text = foundation::format("%.*g", digits, number);
      if (foundation::parseDouble(text.c_str()) == number) return text;
    }
  }
  return value.description();
}

// Tells the parameter's observers (user interface) of the new value, on the main thread.
void postValueChanged(FluxelParameter* parameter, int64_t index) {
  foundation::Dictionary info;
  info.set("paramIndexesModifiedOutsideParamView", foundation::Array{foundation::Value(index)});
  info.set("onlyParamUINeedsUpdate", true);
  // On the main thread observers run before this returns. From another thread they run later,
  // possibly after setParam has already answered the script.
  if (foundation::isMainThread()) {
    foundation::NotificationCenter::defaultCenter().post(FluxelParameterValueChangedNotification, parameter,
                                                         std::move(info));
    return;
  }
  // The queued block may run after the node has dropped the parameter, so it holds its own
  // reference until the notification is posted.
  foundation::Ref<FluxelParameter> keep(parameter);
  foundation::MainThreadDispatcher::shared().dispatchAsync([keep, info]() {
    foundation::NotificationCenter::defaultCenter().post(FluxelParameterValueChangedNotification, keep.get(), info);
  });
}

}  // namespace

OVJSBridge_CascorNode::OVJSBridge_CascorNode(duk_context* context, foundation::Object* owner)
    : OVJSBridgeObject(context, owner) {
  // A wrong owner is only logged and the object is still built. Its properties and calls then
  // answer undefined, because node() gives null.
  if (!dynamic_cast<FluxelScriptNodeProxyOwner*>(owner))
    foundation::logMessage("** %s: warning - owner node is not expected kind (%s)", "OVJSBridge_CascorNode",
                           owner ? owner->className().c_str() : "(null)");
}

FluxelScriptNodeProxyOwner* OVJSBridge_CascorNode::node() const {
  return dynamic_cast<FluxelScriptNodeProxyOwner*>(owner());
}

int64_t OVJSBridge_CascorNode::indexFromArgument(const foundation::Value& argument, size_t count) {
  long index = 0;
  if (!parseLongFromArg(argument, &index)) return -1;
  // With a count of 3, script index 3 gives 2, while 0 and 4 give −1. The test for below 1 comes
  // first, so only positive values reach the unsigned cast. An empty list rejects every index.
  if (index < 1 || static_cast<unsigned long>(index) > count) return -1;
  return index - 1;
}

orvscript::OVJSResult OVJSBridge_CascorNode::propertyValue(const std::string& name) {
  FluxelScriptNodeProxyOwner* target = node();
  if (!target) return std::nullopt;
  if (name == "name") return foundation::Value(target->scriptNodeName());
  if (name == "parameterCount") return foundation::Value(double(target->scriptParameters().size()));
  if (name == "assetCount") return foundation::Value(double(target->embeddedAssets().size()));
  return std::nullopt;
}

orvscript::OVJSResult OVJSBridge_CascorNode::callFunction(const std::string& name, const foundation::Array& arguments) {
  FluxelScriptNodeProxyOwner* target = node();
  if (!target) return std::nullopt;
  if (name == "getAsset") return getAsset(arguments);
  if (name == "getAssetById") {
    if (arguments.empty() || !arguments[0].isString()) return std::nullopt;
    // A name lookup already gives a 0-based index, so it skips indexFromArgument. It is still
    // checked against the list, which comes from a separate call to the node.
    int64_t index = target->indexOfEmbeddedAssetWithName(arguments[0].string());
    foundation::Array assets = target->embeddedAssets();
    if (index < 0 || static_cast<size_t>(index) >= assets.size()) return std::nullopt;
    return assetValue(assets[static_cast<size_t>(index)], index);
  }
  if (name == "setAsset") {
    if (arguments.size() < 2) return std::nullopt;
    int64_t index = indexFromArgument(arguments[0], target->embeddedAssets().size());
    // A bad index answers undefined, whereas a value of the wrong kind answers false from
    // setAssetAtIndex. A script can tell the two apart.
    if (index < 0) return std::nullopt;
    return setAssetAtIndex(index, arguments[1]);
  }
  if (name == "setAssetById") {
    if (arguments.size() < 2 || !arguments[0].isString()) return std::nullopt;
    int64_t index = target->indexOfEmbeddedAssetWithName(arguments[0].string());
    if (index < 0 || static_cast<size_t>(index) >= target->embeddedAssets().size()) return std::nullopt;
    return setAssetAtIndex(index, arguments[1]);
  }
  if (name == "getParam") return getParam(arguments);
  if (name == "setParam") return setParam(arguments);
  if (name == "refreshParam") {
    if (arguments.empty()) return std::nullopt;
    int64_t index = indexFromArgument(arguments[0], target->scriptParameters().size());
    // The answer is undefined whether or not the refresh took place.
    if (index >= 0) target->refreshParameterAtIndex(index);
    return std::nullopt;
  }
  return std::nullopt;
}

orvscript::OVJSResult OVJSBridge_CascorNode::getAsset(const foundation::Array& arguments) {
  if (arguments.empty()) return std::nullopt;
  // The same list serves the range check and the read, so the checked index still fits when it is
  // used.
  foundation::Array assets = node()->embeddedAssets();
  int64_t index = indexFromArgument(arguments[0], assets.size());
  if (index < 0) return std::nullopt;
  return assetValue(assets[static_cast<size_t>(index)], index);
}

orvscript::OVJSResult OVJSBridge_CascorNode::assetValue(const foundation::Value& asset, int64_t index) {
  if (asset.isString()) return asset;
  if (const foundation::Data* bytes = asset.asData())
    return foundation::Value(foundation::Ref<foundation::Object>(
        foundation::Ref<orvkit::OVJSBridge_ByteBuffer>::adopt(new orvkit::OVJSBridge_ByteBuffer(*bytes, jsContextRef(), nullptr))));
  // The wrapper shows the node's own tree, not a copy, and retains it. The script can therefore
  // keep the effect even if the node lets go of that asset.
  if (auto* tree = asset.asObject<FluxelTree>())
    return foundation::Value(foundation::Ref<foundation::Object>(foundation::Ref<OVJSBridge_CascorTree>::adopt(
        new OVJSBridge_CascorTree(foundation::Ref<FluxelTree>(tree), true, jsContextRef(), nullptr))));
  foundation::logMessage("** js getAsset(): unknown type of asset at index %ld: %s (owner is %s)",
                         static_cast<long>(index), asset.description().c_str(),
                         owner() ? owner()->description().c_str() : "(null)");
  return std::nullopt;
}

std::optional<foundation::Value> OVJSBridge_CascorNode::storableAsset(const foundation::Value& value) {
  if (value.isString()) return value;
  if (auto* bytes = value.asObject<orvkit::OVJSBridge_ByteBuffer>(); bytes && bytes->isValid())
    return foundation::Value(bytes->data());
  // The tree is copied so that the stored asset is separate from the one the script holds. Without
  // this, setAsset(2, getAsset(1)) would put one shared tree in both slots.
  if (auto* effect = value.asObject<OVJSBridge_CascorTree>(); effect && effect->isValid() && effect->tree())
    return foundation::Value(foundation::Ref<foundation::Object>(effect->tree()->deepCopy()));
  return std::nullopt;
}

orvscript::OVJSResult OVJSBridge_CascorNode::setAssetAtIndex(int64_t index, const foundation::Value& value) {
  // Conversion comes before the node is touched, so a rejected value leaves the old asset in
  // place. The index is not checked here; callers must have done so.
  std::optional<foundation::Value> stored = storableAsset(value);
  if (!stored) return foundation::Value(false);
  node()->scriptShouldSetAssetForIndex(std::move(*stored), index);
  return foundation::Value(true);
}

orvscript::OVJSResult OVJSBridge_CascorNode::getParam(const foundation::Array& arguments) {
  if (arguments.empty()) return std::nullopt;
  std::vector<FluxelParameter*> parameters = node()->scriptParameters();
  int64_t index = indexFromArgument(arguments[0], parameters.size());
  if (index < 0) return std::nullopt;
  FluxelParameter* parameter = parameters[static_cast<size_t>(index)];
  if (!parameter) return std::nullopt;
  switch (parameter->paramType()) {
    case kFluxelParameterType_Custom: {
      // The node builds the script object for a custom parameter, and may have none for it, which
      // the script sees as undefined.
      foundation::Ref<orvscript::OVJSBridgeObject> bridge = node()->bridgeForCustomParameter(parameter, jsContextRef());
      if (!bridge) return std::nullopt;
      return foundation::Value(foundation::Ref<foundation::Object>(bridge));
    }
    case kFluxelParameterType_Float:
      return foundation::Value(double(parameter->floatValue()));
    default:
      // Text and all remaining types are left to the node, which takes the 0-based index.
      return node()->jsonableValueForParamAtIndex(index);
  }
}

orvscript::OVJSResult OVJSBridge_CascorNode::setParam(const foundation::Array& arguments) {
  if (arguments.size() < 2) return std::nullopt;
  std::vector<FluxelParameter*> parameters = node()->scriptParameters();
  int64_t index = indexFromArgument(arguments[0], parameters.size());
  if (index < 0) return std::nullopt;
  FluxelParameter* parameter = parameters[static_cast<size_t>(index)];
  if (!parameter) return std::nullopt;
  const foundation::Value& value = arguments[1];
  switch (parameter->paramType()) {
    case kFluxelParameterType_Custom:
      // A custom parameter takes text only, and the node can still refuse that text. Both cases
      // return before anyone is notified.
      if (!value.isString() || !node()->setTextOfCustomParameter(parameter, value.string()))
        return foundation::Value(false);
      break;
    case kFluxelParameterType_Text:
      // Text parameters accept any value by turning it into text first: true is stored as "true"
      // and 2.5 as "2.5".
      parameter->setStringValue(scriptText(value));
      break;
    case kFluxelParameterType_Float:
      // No conversion from text happens here, so the string "0.5" answers false. An accepted
      // number is narrowed from double to float.
      if (!value.isNumber()) return foundation::Value(false);
      parameter->setFloatValue(static_cast<float>(value.doubleValue()));
      break;
    default:
      return foundation::Value(false);
  }
  // Reached only after a value was set, since each refusal above returns. The node hears of the
  // change before the observers do, and no comparison is made, so setting an equal value notifies
  // too.
  node()->valueChangedForParameter(parameter);
  postValueChanged(parameter, index);
  return foundation::Value(true);
}
