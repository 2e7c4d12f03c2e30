/*
 * Answers a supernode script's calls for effect renderers and temporary surfaces, and passes other
 * calls on to OVJSBridge_CascorNode. The owner is looked up again on each call, so nothing about
 * the supernode is stored here. Both functions end in an object the supernode supplies, and a
 * refusal at any step gives the script undefined. Surfaces are also charged to the current render
 * run's budget before the script receives them.
 */
#include "scripting/OVJSBridge_CapsuleNode.h"

#include "engine/FluxelNode.h"

#include <algorithm>

#include "platform/foundation/Log.h"
#include "platform/kiron/KRSurface.h"
#include "platform/orvkit/OVJSBridge_KRSurface.h"
#include "scripting/FluxelScriptRenderBudget.h"
#include "scripting/OVJSBridge_CascorTree.h"

OVJSBridge_CapsuleNode::OVJSBridge_CapsuleNode(duk_context* context, foundation::Object* owner)
    : OVJSBridge_CascorNode(context, owner) {}

std::vector<std::string> OVJSBridge_CapsuleNode::objectFunctionNames() const {
  std::vector<std::string> names = OVJSBridge_CascorNode::objectFunctionNames();
  // Added to the inherited list, not replacing it. The names must match those tested in
  // callFunction, or the call falls through to the base class.
  names.push_back("getRendererForCascor");
  names.push_back("getTempSurface");
  return names;
}

FluxelSupernodeProxyOwner* OVJSBridge_CapsuleNode::supernode() const {
  return dynamic_cast<FluxelSupernodeProxyOwner*>(owner());
}

orvscript::OVJSResult OVJSBridge_CapsuleNode::callFunction(const std::string& name,
                                                           const foundation::Array& arguments) {
  if (name != "getRendererForCascor" && name != "getTempSurface")
    return OVJSBridge_CascorNode::callFunction(name, arguments);
  FluxelSupernodeProxyOwner* target = supernode();
  if (!target) {
    foundation::logMessage("*** OVJSBridge_CapsuleNode %s: invalid owner (%s)", name.c_str(),
                           owner() ? owner()->description().c_str() : "(null)");
    return std::nullopt;
  }
  if (name == "getTempSurface") return getTempSurface(*target, arguments);
  if (arguments.empty()) return std::nullopt;
  auto* effect = arguments[0].asObject<OVJSBridge_CascorTree>();
  // An effect object can outlive its tree, so both the bridge and the tree pointer are tested
  // before the supernode sees them.
  if (!effect || !effect->isValid() || !effect->tree()) return std::nullopt;
  foundation::Ref<orvscript::OVJSBridgeObject> renderer =
      target->getBridgeCascorRendererForTree(effect->tree(), jsContextRef());
  if (!renderer) return std::nullopt;
  return foundation::Value(foundation::Ref<foundation::Object>(renderer));
}

orvscript::OVJSResult OVJSBridge_CapsuleNode::getTempSurface(FluxelSupernodeProxyOwner& target,
                                                             const foundation::Array& arguments) {
  long width = 0, height = 0;
  if (arguments.size() >= 2) {
    if (!parseLongFromArg(arguments[0], &width)) width = 0;
    if (!parseLongFromArg(arguments[1], &height)) height = 0;
    // One side out of range resets both, while an unreadable side alone becomes 0. So 100000 x 50
    // asks for 0 x 0, and 20000 x 50 passes here to become 16384 x 50 below.
    if (width > 99999 || height > 99999 || width < 0 || height < 0) width = height = 0;
  }
  width = std::min<long>(width, kMaximumSurfaceSide);
  height = std::min<long>(height, kMaximumSurfaceSide);
  foundation::Ref<orvscript::OVJSBridgeObject> surface =
      target.getBridgeSurfaceFromPoolWithSize(KRSize{double(width), double(height)}, jsContextRef());
  if (!surface) return std::nullopt;
  FluxelScriptRenderBudget* budget = target.currentRenderBudget();
  if (auto* lent = dynamic_cast<orvkit::OVJSBridge_KRSurface*>(surface.get()); lent && budget) {
    // The budget is charged with the size actually obtained, since the pool may be asked for 0 x 0
    // and pick the size itself.
    KRSize size = lent->krSurface() ? KRSurfaceGetSize(lent->krSurface()) : KRSize{0, 0};
    if (!budget->admitSurface(static_cast<int64_t>(size.width), static_cast<int64_t>(size.height))) {
      foundation::logMessage("** js getTempSurface(): %d surfaces or %lld MiB in one render run are the most; "
                             "no surface of %.0f x %.0f",
                             FluxelScriptRenderBudget::kMaximumSurfaces,
                             static_cast<long long>(FluxelScriptRenderBudget::kMaximumBytes >> 20), size.width,
                             size.height);
      // The refused surface is invalidated here because the script never gets an object through
      // which to give it back.
      surface->invalidate();
      return std::nullopt;
    }
  }
  return foundation::Value(foundation::Ref<foundation::Object>(surface));
}
