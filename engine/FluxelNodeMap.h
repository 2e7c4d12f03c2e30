// FluxelNodeMap: node identity -> its copy, filled by deep copies.
//
// Keeps insertion order, so a tree copied from it lists its nodes in the same
// order on every run.
#pragma once

#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/foundation/Object.h"

class FluxelNode;

class FluxelNodeMap {
 public:
  using Entry = std::pair<const FluxelNode*, foundation::Ref<FluxelNode>>;

  FluxelNode* find(const FluxelNode* original) const {
    auto it = index_.find(original);
    return it == index_.end() ? nullptr : entries_[it->second].second.get();
  }
  // Enters `copy` under `original` unless it is there already.
  void insert(const FluxelNode* original, foundation::Ref<FluxelNode> copy) {
    if (index_.emplace(original, entries_.size()).second) entries_.emplace_back(original, std::move(copy));
  }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const std::vector<Entry>& entries() const { return entries_; }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
  std::unordered_map<const FluxelNode*, size_t> index_;
};
