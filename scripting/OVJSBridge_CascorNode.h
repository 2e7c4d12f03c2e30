// OVJSBridge_CascorNode: the global `interface` of a scripted node.
//
// Script API (indexes 1-based, rounded to the nearest integer; a call that
// cannot do its work answers undefined unless said otherwise):
//   name, parameterCount, assetCount;
//   getAsset(i), getAssetById(name): a text, a ByteBuffer, an effect object;
//   setAsset(i, value), setAssetById(name, value): true, or false for a value
//     that is not a text, ByteBuffer or effect;
//   getParam(i): a number for a float parameter, a table object for a table
//     parameter, else the JSON-able value;
//   setParam(i, value): true when set (float, text and table parameters),
//     false for other types or values;
//   refreshParam(i).
// The owner is the node (a FluxelScriptNodeProxyOwner), held weakly.
#pragma once

#include "platform/orvscript/OVJSBridgeObject.h"
#include "scripting/FluxelScriptNodeProxyOwner.h"

class OVJSBridge_CascorNode : public orvscript::OVJSBridgeObject {
 public:
  OVJSBridge_CascorNode(duk_context* context, foundation::Object* owner);
  std::string className() const override { return "OVJSBridge_CascorNode"; }
  std::string constructorName() const override { return "<CascorNode_opaque>"; }
  std::vector<std::string> objectPropertyNames() const override { return {"name", "parameterCount", "assetCount"}; }
  std::vector<std::string> objectFunctionNames() const override {
    return {"getAsset", "setAsset", "getAssetById", "setAssetById", "getParam", "setParam", "refreshParam"};
  }

 protected:
  orvscript::OVJSResult propertyValue(const std::string& name) override;
  orvscript::OVJSResult callFunction(const std::string& name, const foundation::Array& arguments) override;
  FluxelScriptNodeProxyOwner* node() const;

 private:
  orvscript::OVJSResult assetValue(const foundation::Value& asset, int64_t index);
  // The asset to store for a script value; none for a value of another kind.
  std::optional<foundation::Value> storableAsset(const foundation::Value& value);
  orvscript::OVJSResult getAsset(const foundation::Array& arguments);
  orvscript::OVJSResult setAssetAtIndex(int64_t index, const foundation::Value& value);
  orvscript::OVJSResult getParam(const foundation::Array& arguments);
  orvscript::OVJSResult setParam(const foundation::Array& arguments);
  // The 0-based index of a 1-based script index within `count`, or −1.
  static int64_t indexFromArgument(const foundation::Value& argument, size_t count);
};
