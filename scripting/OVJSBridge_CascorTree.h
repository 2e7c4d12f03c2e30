// OVJSBridge_CascorTree: an embedded effect handed to a script.
//
// Script API: name, nodeCount, isShaderizable (true when the effect needs no
// buffered rendering), asShader() (undefined). Made by getAsset for effect
// assets (owning the tree) and by the engine.
#pragma once

#include "engine/FluxelNode.h"
#include "engine/FluxelTree.h"
#include "platform/orvscript/OVJSBridgeObject.h"

class OVJSBridge_CascorTree : public orvscript::OVJSBridgeObject {
 public:
  // `retain`: the object owns the tree; otherwise the tree's owner keeps it alive.
  OVJSBridge_CascorTree(foundation::Ref<FluxelTree> tree, bool retain, duk_context* context,
                        foundation::Object* owner);
  ~OVJSBridge_CascorTree() override;
  std::string className() const override { return "OVJSBridge_CascorTree"; }
  std::string constructorName() const override { return "<CascorEffect>"; }
  std::vector<std::string> objectPropertyNames() const override { return {"name", "nodeCount", "isShaderizable"}; }
  std::vector<std::string> objectFunctionNames() const override { return {"asShader"}; }
  FluxelTree* tree() const { return tree_; }
  bool isRetained() const { return isRetained_; }

 protected:
  orvscript::OVJSResult propertyValue(const std::string& name) override;
  void releaseNativeObject() override;

 private:
  FluxelTree* tree_;
  bool isRetained_;
};
