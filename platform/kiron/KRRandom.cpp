// C face of the random states, over foundation::RandomState.
#include "platform/kiron/KRRandom.h"

#include <atomic>
#include <mutex>
#include <new>

#include "platform/foundation/RandomState.h"

// Hands out heap-allocated random states, draws from them and counts the draws for the whole
// process. Each state is used without a lock, so its owner must keep it to one thread at a time;
// only the counter and the seed override are shared, through an atomic and a mutex.
struct _KRRdState {
  explicit _KRRdState(foundation::RandomState s) : state(s) {}
  foundation::RandomState state;
};

namespace {

std::atomic<uint64_t> g_draws{0};

struct SeedOverride {
  std::mutex mutex;
  bool enabled = false;
  uint64_t next = 0;
};

SeedOverride& seedOverride() {
  static SeedOverride* o = new SeedOverride();  // never destroyed: states may be made at exit
  return *o;
}

}  // namespace

extern "C" {

KRRdStateRef KRRdStateCreateSeeded(void) {
  SeedOverride& o = seedOverride();
  {
    std::lock_guard<std::mutex> lock(o.mutex);
    // Reading and advancing the seed under the lock gives each state its own: an override of 100
    // yields 100, 101, 102. Failed allocation answers null, which the draw functions accept.
    if (o.enabled) return new (std::nothrow) _KRRdState(foundation::RandomState(o.next++));
  }
  return new (std::nothrow) _KRRdState(foundation::RandomState::seeded());
}

void KRRdStateDestroy(KRRdStateRef state) { delete state; }

int32_t KRRdUniform_s_i32(KRRdStateRef state, int32_t low, int32_t high) {
  if (!state) return low;
  // Relaxed order is enough, as the count guards no other data. Calls without a state have already
  // returned and are not counted.
  g_draws.fetch_add(1, std::memory_order_relaxed);
  return state->state.uniformInt32(low, high);
}

float KRRdGaussian_s(KRRdStateRef state, float mean, float deviation) {
  if (!state) return mean;
  g_draws.fetch_add(1, std::memory_order_relaxed);
  return state->state.gaussianFloat(mean, deviation);
}

uint64_t KRRdGetDrawCount(void) { return g_draws.load(std::memory_order_relaxed); }

void KRRdSetSeedOverrideForTesting(KRBool enabled, uint64_t seed) {
  SeedOverride& o = seedOverride();
  std::lock_guard<std::mutex> lock(o.mutex);
  o.enabled = enabled != KRFalse;
  // Setting the override again restarts the sequence at the new seed.
  o.next = seed;
}

}  // extern "C"
