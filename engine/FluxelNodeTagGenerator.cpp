/*
 * Answers a tag from the caller's proposal or from a shared random generator, testing candidates
 * with the caller's predicate.
 */
#include "engine/FluxelNodeTagGenerator.h"

#include <limits>
#include <mutex>
#include <random>

namespace {

struct TagRandomState {
  std::mutex mutex;
  std::mt19937 engine{std::random_device{}()};
  std::uniform_int_distribution<int64_t> draw{FluxelNodeTagGenerator::kMinTag, FluxelNodeTagGenerator::kMaxTag};
};

TagRandomState& randomState() {
  static TagRandomState state;
  return state;
}

}  // namespace

int64_t FluxelNodeTagGenerator::availableTag(int64_t proposed, const std::function<bool(int64_t)>& inUse) {
  TagRandomState& state = randomState();
  // Held while inUse runs, so the predicate must not ask for a tag itself: the mutex is not
  // recursive.
  std::lock_guard<std::mutex> lock(state.mutex);
  int64_t candidate = (proposed >= kMinTag && proposed <= kMaxTag) ? proposed : state.draw(state.engine);
  for (int draws = 0; inUse(candidate); ++draws) {
    candidate = state.draw(state.engine);
    // Stops right after the 10,000th redraw (draws is 9999), before inUse sees it.
    if (draws + 1 >= kMaxDraws) break;
  }
  return candidate;
}

int64_t FluxelNodeTagGenerator::keptOrAvailableTag(int64_t stored, const std::function<bool(int64_t)>& inUse) {
  const bool fits = stored >= std::numeric_limits<int32_t>::min() && stored <= std::numeric_limits<int32_t>::max();
  // A free 12 is kept here, although availableTag would replace it.
  if (stored != 0 && fits && !inUse(stored)) return stored;
  // 0 lies below kMinTag, so this goes straight to a random draw.
  return availableTag(0, inUse);
}
