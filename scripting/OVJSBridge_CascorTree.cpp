/*
 * Wraps an effect tree for scripts, either sharing ownership or merely pointing at it, as the
 * retain flag decides.
 */
#include "scripting/OVJSBridge_CascorTree.h"

#include "engine/FluxelNode.h"

OVJSBridge_CascorTree::OVJSBridge_CascorTree(foundation::Ref<FluxelTree> tree, bool retain, duk_context* context,
                                             foundation::Object* owner)
    : OVJSBridgeObject(context, owner), tree_(tree.get()), isRetained_(retain) {
  // The reference passed in ends with the constructor, so a raw pointer that must last needs its
  // own retain.
  if (tree_ && isRetained_) tree_->retain();
}

OVJSBridge_CascorTree::~OVJSBridge_CascorTree() { releaseNativeObject(); }

void OVJSBridge_CascorTree::releaseNativeObject() {
  if (tree_ && isRetained_) tree_->release();
  // Clearing the pointer keeps the destructor from releasing the tree a second time after an
  // earlier release.
  tree_ = nullptr;
}

orvscript::OVJSResult OVJSBridge_CascorTree::propertyValue(const std::string& name) {
  if (!tree_) return std::nullopt;
  if (name == "name") return foundation::Value(tree_->name());
  if (name == "nodeCount") return foundation::Value(double(tree_->allNodes().size()));
  if (name == "isShaderizable") return foundation::Value(!tree_->needsBufferedRendering());
  return std::nullopt;
}
