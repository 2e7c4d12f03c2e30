// KRRdState: seeded random states for nodes that draw random numbers on the
// CPU (noise windows, noise buffers).
//
// A state is owned by its creator (Create / Destroy, not reference-counted)
// and serves one thread at a time. States are seeded from the system's
// entropy, so two states give different sequences. Tests can fix the seeds
// process-wide: while an override is set, the n-th state created from then
// on is seeded with the override plus n.
#pragma once

#include <stdint.h>

#include "platform/kiron/KRTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _KRRdState *KRRdStateRef;

KRRdStateRef KRRdStateCreateSeeded(void);
// Accepts NULL.
void KRRdStateDestroy(KRRdStateRef state);
// Uniform over [low, high], both included; low when low > high or no state.
int32_t KRRdUniform_s_i32(KRRdStateRef state, int32_t low, int32_t high);
// Normal distribution; `deviation` is the standard deviation. `mean` without a state.
float KRRdGaussian_s(KRRdStateRef state, float mean, float deviation);
// Draws made through the two calls above in this process (for benchmarks).
uint64_t KRRdGetDrawCount(void);

// Test use only: fixes the seeds of the states created from now on (see above);
// KRFalse returns to seeding from the system's entropy.
void KRRdSetSeedOverrideForTesting(KRBool enabled, uint64_t seed);

#ifdef __cplusplus
}
#endif
