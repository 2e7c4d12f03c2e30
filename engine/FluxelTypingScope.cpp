#include "engine/FluxelTypingScope.h"

#include <atomic>

#include "engine/FluxelGraphWalk.h"
#include "engine/FluxelNode.h"

namespace {

std::atomic<uint64_t> gNextStamp{1};
thread_local uint64_t tCurrentStamp = 0;
thread_local int tLevel = 0;
// Answers nested deeper than this warm the rest upstream iteratively.
constexpr int kMaximumLevel = 32;

}  // namespace

FluxelTypingScope::FluxelTypingScope(const FluxelNode* warmFrom) {
  if (!tCurrentStamp) {
    tCurrentStamp = gNextStamp.fetch_add(1, std::memory_order_relaxed);
    outermost_ = true;
  }
  if (warmFrom) warm(warmFrom);
}

FluxelTypingScope::~FluxelTypingScope() {
  if (outermost_) tCurrentStamp = 0;
}

uint64_t FluxelTypingScope::current() { return tCurrentStamp; }

FluxelTypingScope::Level::Level() { ++tLevel; }
FluxelTypingScope::Level::~Level() { --tLevel; }

bool FluxelTypingScope::isDeep() { return tLevel > kMaximumLevel; }

void FluxelTypingScope::warm(const FluxelNode* start, bool alsoValue) {
  if (!start || !tCurrentStamp) return;
  const int saved = tLevel;
  tLevel = 0;  // each answer below finds its feeders done
  for (FluxelNode* node : FluxelGraphWalk::upstreamPostOrder(const_cast<FluxelNode*>(start)))
    if (node->cachedOutputsFloat() || (alsoValue && node == start)) node->cachedFloatValue();
  tLevel = saved;
}
