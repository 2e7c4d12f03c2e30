// FluxelTree, continued: the four kinds of tree copy. A deep copy shares
// nothing mutable with its source: nodes, ports and parameters are new, while
// strings and dictionary values are shared.
#include "engine/FluxelInput.h"
#include "engine/FluxelNode.h"
#include "engine/FluxelOutput.h"
#include "engine/FluxelTree.h"
#include "platform/foundation/AssertionFailure.h"
#include "platform/foundation/Log.h"

using foundation::Ref;

std::optional<FluxelTree::NodeList> FluxelTree::deepCopyOfNodesOutMapping(const NodeList* nodes,
                                                                          FluxelNodeMap* outMapping) {
  if (!nodes) return std::nullopt;
  FluxelNodeMap map;
  for (auto& node : *nodes)
    if (node) node->deepCopyWithMap(&map);
  NodeList copies;
  copies.reserve(map.size());
  for (auto& entry : map) copies.push_back(entry.second);
  if (outMapping) *outMapping = std::move(map);
  return copies;
}

Ref<FluxelTree> FluxelTree::superficialCopy() const {
  Ref<FluxelTree> t = FluxelTree::create(false);
  t->name_ = name_;
  t->copyPublishedMetadataEntries(publishedMetadata_);
  t->copyPublishedInterfaceEntries(publishedInterface_);
  t->scaleFactor_ = scaleFactor_;
  t->centerPoint_ = centerPoint_;
  t->updateHostValuesInfoArrays();
  return t;
}

namespace {

// The output of `copy` at the index of `original`, or none.
FluxelOutput* counterpart(const FluxelOutput* original, const FluxelNodeMap& map) {
  FluxelNode* copy = map.find(original->ownerNode());
  if (!copy || original->index() < 0 || original->index() >= copy->outputCount()) return nullptr;
  return copy->outputs()[size_t(original->index())].get();
}

}  // namespace

Ref<FluxelTree> FluxelTree::deepCopyWithAppliedMappingPtr(FluxelNodeMap* outMapping) const {
  FluxelNodeMap map;
  (void)deepCopyOfNodesOutMapping(&allNodes_, &map);
  // The copies keep their nodes' order and tags, so the copy is the same
  // effect down to its document.
  NodeList copies;
  copies.reserve(allNodes_.size());
  for (auto& node : allNodes_)
    if (FluxelNode* copy = map.find(node.get())) copies.emplace_back(copy);
  Ref<FluxelTree> t = superficialCopy();
  // The root is wired first, so that nodes judging their flags as they join
  // (a Number feeding only the root) see the original's connections.
  if (const FluxelOutput* root = input_->connectedOutput()) {
    if (FluxelOutput* out = counterpart(root, map)) t->input_->connectToOutput(out);
    else
      foundation::logMessage("** %s: unable to copy root connection for %s (%s)",
                             "-[FluxelTree deepCopyWithAppliedMappingPtr:]", description().c_str(),
                             foundation::describe(root->ownerNode()).c_str());
  }
  t->adoptNodes(copies);
  if (liveOutput_) {
    if (FluxelOutput* out = counterpart(liveOutput_, map)) t->setLiveOutput(out);
    else
      foundation::logMessage("** %s: unable to copy live output connection for %s (%s)",
                             "-[FluxelTree deepCopyWithAppliedMappingPtr:]", description().c_str(),
                             foundation::describe(liveOutput_->ownerNode()).c_str());
  }
  if (outputChMask_) t->outputChMask_ = outputChMask_;
  t->updateHostValuesInfoArrays();
  t->setRevisionIDQuietly(revisionID_);
  if (outMapping) *outMapping = std::move(map);
  return t;
}

Ref<FluxelTree> FluxelTree::deepCopyWithNodeMappingFromTo(foundation::Dictionary* from,
                                                          foundation::Dictionary* to) const {
  FluxelNodeMap map;
  Ref<FluxelTree> t = deepCopyWithAppliedMappingPtr(&map);
  foundation::Dictionary sources, copies;
  int64_t number = 1;
  for (auto& node : allNodes_) {
    FluxelNode* copy = map.find(node.get());
    FOUNDATION_ASSERT(copy, "node was not copied (%s)", node->description().c_str());
    const std::string key = std::to_string(number++);
    sources.set(key, Ref<foundation::Object>(node.get()));
    copies.set(key, Ref<foundation::Object>(copy));
  }
  if (from) *from = std::move(sources);
  if (to) *to = std::move(copies);
  return t;
}
