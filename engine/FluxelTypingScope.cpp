/*
 * Issues the stamps under which nodes remember typing answers. Opening a scope sets a thread-local
 * stamp and tree, and closing it restores the previous pair, so scopes must close in reverse
 * order. Warming visits upstream nodes, feeders first, under the current stamp.
 */
#include "engine/FluxelTypingScope.h"

#include <atomic>

#include "engine/FluxelGraphWalk.h"
#include "engine/FluxelNode.h"

namespace {

std::atomic<uint64_t> gNextStamp{1};
thread_local uint64_t tStamp = 0;
thread_local const FluxelTree* tTree = nullptr;  // null: every node
thread_local int tLevel = 0;
// Answers nested deeper than this warm the rest upstream iteratively.
constexpr int kMaximumLevel = 32;

}  // namespace

FluxelTypingScope::FluxelTypingScope(const FluxelTree* tree) : previousStamp_(tStamp), previousTree_(tTree) {
  // A null tree never shares: it takes a new stamp even inside another null scope.
  if (tStamp && tree && tree == tTree) return;
  tStamp = gNextStamp.fetch_add(1, std::memory_order_relaxed);
  tTree = tree;
}

FluxelTypingScope::~FluxelTypingScope() {
  tStamp = previousStamp_;
  tTree = previousTree_;
}

uint64_t FluxelTypingScope::stampFor(const FluxelNode* node) {
  if (!tStamp || (tTree && node->owner() != tTree)) return 0;
  return tStamp;
}

FluxelTypingScope::Level::Level() { ++tLevel; }
FluxelTypingScope::Level::~Level() { --tLevel; }

bool FluxelTypingScope::isDeep() { return tLevel > kMaximumLevel; }

void FluxelTypingScope::warm(const FluxelNode* start, bool alsoValue) {
  if (!start || !stampFor(start)) return;
  const int saved = tLevel;
  // Left at, say, 33, the level would keep isDeep() true throughout the loop.
  tLevel = 0;  // each answer below finds its feeders done
  for (FluxelNode* node : FluxelGraphWalk::upstreamPostOrder(const_cast<FluxelNode*>(start)))
    if (node->cachedOutputsFloat() || (alsoValue && node == start)) node->cachedFloatValue();
  tLevel = saved;
}
