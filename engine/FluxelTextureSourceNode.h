// FluxelTextureSourceNode: brings one of the host's input images into an effect.
//
// No inputs, one colour output "image". Its popup "Image input" chooses the
// source: 0 off ("Not connected"), 1 the host's source clip, 2-8 the host's
// images 1-7; the node names itself from that index ("Image (off)", "Input",
// "Image 1" ...). The node counts once in its tree's image slot for the index,
// from its first owner assignment or variable request on, moves the count
// when the index changes and gives it back when it leaves the tree.
// It is the default node of a new tree; the pass planner derives its
// pass-result node from it.
#pragma once

#include <string>

#include "engine/FluxelNode.h"

class FluxelTextureSourceNode : public FluxelNode {
 public:
  explicit FluxelTextureSourceNode(FluxelNodeInit init) : FluxelNode(std::move(init)) {}

  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }

  // `initWithName:textureUnit:`: the name given is replaced by the index's name.
  static foundation::Ref<FluxelTextureSourceNode> createWithTextureUnit(const std::string& name, int32_t index);
  // `initWithName:tree:`: takes the tree's next image number, then the tree as owner.
  static foundation::Ref<FluxelTextureSourceNode> createInTree(const std::string& name, FluxelTree* tree);
  // Same class and index, carrying this node's tag; no other state.
  foundation::Ref<FluxelTextureSourceNode> shallowCopy() const;

  static std::string nameForSourceIndex(int32_t index);

  int32_t indexOfSourceImage() const { return sourceIndex_; }
  int32_t previousSourceIndex() const { return previousIndex_; }
  bool needsActivation() const { return activatedIn_ == nullptr; }
  void setInitialTextureUnit(int32_t index);
  void setIndexOfSourceImage(int32_t index);

  void setInitialState() override;
  void setOwner(FluxelTree* tree) override;
  void valueChangedForParameter(FluxelParameter* param) override;
  void nodeConnectionsWereModified() override {}
  bool generatesFragProgInstructions() const override { return true; }
  bool isHostValueDependent() const override { return true; }
  bool consumesTexUnit(uint32_t unit) const override { return int64_t(unit) == sourceIndex_; }
  // Samples image k from texture unit k - 1 with coordinate set k - 1 into "image%i".
  std::optional<std::string> createFragProgString() override;
  std::optional<std::string> fragProgVariableNameForOutputAtIndexVarCanBeReused(int64_t index, bool* reuse) override;
  bool canReuseVariableForOutputAtIndex(int32_t index) const override;
  foundation::Ref<FluxelNode> copy() const override;

 protected:
  // Adds the popup, names the node and sets the initial unit (constructors).
  void setUpWithTextureUnit(int32_t index);
  void activateIfNeeded();
  void releaseActivation();

 private:
  int32_t sourceIndex_ = 0;
  int32_t previousIndex_ = -1;
  FluxelTree* activatedIn_ = nullptr;  // the tree whose image slot counts this node
};
