/*
 * Records which pass computes a node, which passes have several consumers and which were refitted;
 * held_ keeps references to the passes entered by node or as refitted.
 */
#include "engine/FluxelPassPlanningMap.h"

#include <algorithm>

#include "engine/FluxelMultipassTree.h"
#include "engine/FluxelNode.h"

FluxelMultipassTree* FluxelPassPlanningMap::passForNode(const FluxelNode* node) const {
  auto it = passes_.find(node);
  return it == passes_.end() ? nullptr : it->second;
}

void FluxelPassPlanningMap::setPassForNode(FluxelMultipassTree* pass, const FluxelNode* node) {
  if (!pass || !node) return;
  held_.emplace_back(pass);
  passes_[node] = pass;
}

void FluxelPassPlanningMap::countReuse(FluxelMultipassTree* pass) {
  for (auto& entry : multiUse_)
    if (entry.first.get() == pass) {
      ++entry.second;
      return;
    }
  // Starts at 2 because the first consumer, which had the pass made, was never counted; a third
  // makes it 3.
  multiUse_.emplace_back(pass, 2);
}

void FluxelPassPlanningMap::markRefitted(FluxelMultipassTree* pass) {
  if (!pass || !refitted_.insert(pass).second) return;
  held_.emplace_back(pass);
}

// Clears all four containers, since a reference left in held_ or multiUse_ would keep the pass
// alive.
void FluxelPassPlanningMap::forgetPass(const FluxelMultipassTree* pass) {
  refitted_.erase(pass);
  for (auto it = passes_.begin(); it != passes_.end();)
    it = it->second == pass ? passes_.erase(it) : std::next(it);
  std::erase_if(multiUse_, [pass](const auto& entry) { return entry.first.get() == pass; });
  std::erase_if(held_, [pass](const auto& held) { return held.get() == pass; });
}
