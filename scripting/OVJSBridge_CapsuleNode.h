// OVJSBridge_CapsuleNode: the global `interface` of a supernode.
//
// The node proxy's script API, plus, during a render-script run only:
//   getRendererForCascor(effect): a renderer object for an effect object;
//   getTempSurface(w, h): a temporary surface (the render's default size when
//     a side is missing, below 1, above 99999 or negative). Each side is
//     clamped to kMaximumSurfaceSide, and one run gets at most the surfaces
//     and bytes of FluxelScriptRenderBudget; beyond that, undefined and a log.
// The owner is the supernode (a FluxelSupernodeProxyOwner).
#pragma once

#include "scripting/OVJSBridge_CascorNode.h"

class OVJSBridge_CapsuleNode : public OVJSBridge_CascorNode {
 public:
  // The largest side a script surface may have (the common GPU texture limit).
  static constexpr int64_t kMaximumSurfaceSide = 16384;

  OVJSBridge_CapsuleNode(duk_context* context, foundation::Object* owner);
  std::string className() const override { return "OVJSBridge_CapsuleNode"; }
  std::string constructorName() const override { return "<CascorSupernode_opaque>"; }
  std::vector<std::string> objectFunctionNames() const override;

 protected:
  orvscript::OVJSResult callFunction(const std::string& name, const foundation::Array& arguments) override;

 private:
  FluxelSupernodeProxyOwner* supernode() const;
  orvscript::OVJSResult getTempSurface(FluxelSupernodeProxyOwner& owner, const foundation::Array& arguments);
};
