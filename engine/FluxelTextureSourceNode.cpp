/*
 * Implements a graph node that loads one host image into a program variable named after the chosen
 * source index. A popup change passes through setIndexOfSourceImage, which renames the node and
 * moves its usage count in the tree. activatedIn_ remembers the tree holding that count, so the
 * count is given back there even when the owner changes. During generation, the variable name and
 * the emitted instruction both derive from sourceIndex_ and so agree.
 */
#include "engine/FluxelTextureSourceNode.h"

#include "engine/FluxelFragProgState.h"
#include "engine/FluxelTree.h"
#include "platform/foundation/Format.h"

using foundation::Ref;

namespace {

// The position in this list is the source index itself: item 2, "Image 1", gives index 2, variable
// image2 and texture unit 1. Reordering the items would therefore change what a selection samples.
const std::vector<std::string>& sourceItems() {
  static const std::vector<std::string> items = {"Not connected", "Source clip", "Image 1", "Image 2", "Image 3",
                                                 "Image 4",       "Image 5",     "Image 6", "Image 7"};
  return items;
}

}  // namespace

const FluxelNodeClass& FluxelTextureSourceNode::classDescriptor() {
  static const FluxelNodeClass k = FluxelNodeClass::describe<FluxelTextureSourceNode>(
      "FluxelTextureSourceNode", &FluxelNode::classDescriptor(),
      {.displayName = "Image",
       .category = "Inputs",
       .description = "Outputs a pixel color from a source image.",
       .iconName = "nodeicon_image",
       .parameterNames = std::vector<std::string>{"Image input"},
       .canParticipateInClosure = false},
      [](const std::string& name, FluxelTree* tree) -> Ref<FluxelNode> { return createInTree(name, tree); });
  return k;
}

Ref<FluxelTextureSourceNode> FluxelTextureSourceNode::createWithTextureUnit(const std::string& name, int32_t index) {
  auto node = makeWithDesignatedInit<FluxelTextureSourceNode>(
      name, kFluxelNodeType_Value, {}, {foundation::make<FluxelOutput>(kFluxelPortDataType_Color, "image")});
  node->setUpWithTextureUnit(index);
  return node;
}

Ref<FluxelTextureSourceNode> FluxelTextureSourceNode::createInTree(const std::string& name, FluxelTree* tree) {
  // The image number is drawn before the owner is set, so the activation inside setOwner counts
  // the right slot. Without a tree the node starts at index 0, switched off.
  auto node = createWithTextureUnit(name, tree ? tree->incrementImageCount() : 0);
  node->setOwner(tree);
  return node;
}

void FluxelTextureSourceNode::setUpWithTextureUnit(int32_t index) {
  appendParameter(FluxelParameter::makePopup("Image input", this, sourceItems(), index));
  setName(nameForSourceIndex(index));
  setInitialTextureUnit(index);
}

Ref<FluxelTextureSourceNode> FluxelTextureSourceNode::shallowCopy() const {
  auto node = createWithTextureUnit(name(), sourceIndex_);
  node->setTag(tag());
  return node;
}

std::string FluxelTextureSourceNode::nameForSourceIndex(int32_t index) {
  if (index == 0) return "Image (off)";
  if (index == 1) return "Input";
  return foundation::format("Image %i", int(index - 1));
}

void FluxelTextureSourceNode::setInitialTextureUnit(int32_t index) {
  // The count must go back before sourceIndex_ changes, because releaseActivation finds the slot
  // by the current index. The new index is not counted here; that waits for the next setOwner or
  // variable request.
  releaseActivation();
  sourceIndex_ = index;
  previousIndex_ = -1;
}

void FluxelTextureSourceNode::activateIfNeeded() {
  FluxelTree* tree = owner();
  if (!tree || activatedIn_) return;
  (void)tree->imageIsActive(sourceIndex_);
  // activatedIn_ is set only when the tree accepts the activation, so a refused one is tried again
  // on the next call and is not matched by a release.
  if (tree->activateImage(sourceIndex_)) activatedIn_ = tree;
}

void FluxelTextureSourceNode::releaseActivation() {
  if (activatedIn_) activatedIn_->deactivateImage(sourceIndex_);
  activatedIn_ = nullptr;
}

void FluxelTextureSourceNode::setIndexOfSourceImage(int32_t index) {
  // Recorded even when the index stays the same, in which case both fields end up equal.
  previousIndex_ = sourceIndex_;
  sourceIndex_ = index;
  if (previousIndex_ == sourceIndex_) return;
  // Counts move only in the tree that holds this node's activation; a node
  // not yet counted takes the new index when it is first counted.
  if (activatedIn_) {
    if (previousIndex_ > 0) activatedIn_->deactivateImage(previousIndex_);
    if (sourceIndex_ > 0) activatedIn_->activateImage(sourceIndex_);
  }
  setName(nameForSourceIndex(sourceIndex_));
  if (sourceIndex_ == 0) setIsNoOp(true);
}

void FluxelTextureSourceNode::setInitialState() {
  FluxelNode::setInitialState();
  setBypassed(false);
  setNoOpFlag(false);
  // The popup is the source of truth on a reset; reloading from it also drops a count the node may
  // hold.
  if (!parameters().empty()) setInitialTextureUnit(int32_t(parameters()[0]->indexOfSelectedItem()));
}

void FluxelTextureSourceNode::setOwner(FluxelTree* tree) {
  // The release comes before the base class changes the owner, and the activation after it, since
  // activateIfNeeded reads owner(). With a null owner only the release has an effect.
  if (activatedIn_ && activatedIn_ != tree) releaseActivation();
  FluxelNode::setOwner(tree);
  activateIfNeeded();
}

void FluxelTextureSourceNode::valueChangedForParameter(FluxelParameter* param) {
  FluxelNode::valueChangedForParameter(param);
  if (!parameters().empty()) setIndexOfSourceImage(int32_t(parameters()[0]->indexOfSelectedItem()));
}

// The name depends on the index alone: two nodes set to index 3 both answer image3, which is why
// the reuse answer has to look for other readers of the image.
std::optional<std::string> FluxelTextureSourceNode::fragProgVariableNameForOutputAtIndexVarCanBeReused(int64_t index,
                                                                                                     bool* reuse) {
  activateIfNeeded();
  if (reuse) *reuse = canReuseVariableForOutputAtIndex(int32_t(index));
  return foundation::format("image%i", int(sourceIndex_));
}

bool FluxelTextureSourceNode::canReuseVariableForOutputAtIndex(int32_t index) const {
  if (!FluxelNode::canReuseVariableForOutputAtIndex(index)) return false;
  if (sourceIndex_ < 0 || !owner()) return true;
  // Several nodes reading one image share its variable: none may overwrite it.
  // A running generation knows the reached source nodes already.
  if (auto* state = dynamic_cast<const FluxelFragProgState*>(owner()->programGenerationContext()))
    return !state->anotherSourceReadsImage(this, sourceIndex_);
  // Outside such a generation the graph is searched from the root, so a node that does not feed
  // the result does not block reuse. This node may itself appear in the list, even several times,
  // and is skipped.
  for (auto& node : owner()->findRootConnectedNodesWithSuperclass(&classDescriptor())) {
    auto* source = static_cast<FluxelTextureSourceNode*>(node.get());
    if (source != this && source->sourceIndex_ == sourceIndex_) return false;
  }
  return true;
}

std::optional<std::string> FluxelTextureSourceNode::createFragProgString() {
  // "Not connected" reads no texture (unit -1 does not exist): transparent black.
  if (sourceIndex_ <= 0) return foundation::format("MOV image%i, {0.0, 0.0, 0.0, 0.0};\n", int(sourceIndex_));
  return foundation::format("TEX image%i, fragment.texcoord[%i], texture[%i], RECT;\n", int(sourceIndex_),
                            int(sourceIndex_ - 1), int(sourceIndex_ - 1));
}

Ref<FluxelNode> FluxelTextureSourceNode::copy() const {
  Ref<FluxelNode> c = FluxelNode::copy();
  // The copy takes over the index but no count; it is counted once it gets an owner or is asked
  // for its variable.
  if (auto* source = dynamic_cast<FluxelTextureSourceNode*>(c.get())) source->setInitialTextureUnit(sourceIndex_);
  return c;
}
