// FluxelPassPlanningMap: the bookkeeping of one planning run.
//
// Three tables, all keyed by identity:
//   - source-tree node -> the pass computing its output 0, so that a node
//     feeding several seams is computed by one shared pass;
//   - shared pass -> its number of consumers (2 at its first reuse, +1 after);
//   - passes already refitted.
// The map holds every pass it names, so no pass it knows can disappear (and
// its address be taken by another) while planning runs. The planner stores
// the map as the creation info of the plan's top pass once it has forgotten
// the top pass itself (see forgetPass), so the plan holds no cycle.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/foundation/Object.h"

class FluxelMultipassTree;
class FluxelNode;

class FluxelPassPlanningMap : public foundation::Object {
 public:
  std::string className() const override { return "FluxelPassPlanningMap"; }

  FluxelMultipassTree* passForNode(const FluxelNode* node) const;
  void setPassForNode(FluxelMultipassTree* pass, const FluxelNode* node);

  // Counts one more consumer of a reused pass.
  void countReuse(FluxelMultipassTree* pass);
  // Shared passes with their consumer counts, in order of first reuse.
  const std::vector<std::pair<foundation::Ref<FluxelMultipassTree>, int64_t>>& multiUse() const { return multiUse_; }

  bool isRefitted(const FluxelMultipassTree* pass) const { return refitted_.count(pass) != 0; }
  void markRefitted(FluxelMultipassTree* pass);
  // Drops the pass from every table.
  void forgetPass(const FluxelMultipassTree* pass);

 private:
  std::vector<foundation::Ref<FluxelMultipassTree>> held_;
  std::unordered_map<const FluxelNode*, FluxelMultipassTree*> passes_;
  std::vector<std::pair<foundation::Ref<FluxelMultipassTree>, int64_t>> multiUse_;
  std::unordered_set<const FluxelMultipassTree*> refitted_;
};
