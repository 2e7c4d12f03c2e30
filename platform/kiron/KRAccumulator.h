// KRAccumulator: the mean of n textures, summed on the GPU in 32-bit float.
//
// A reference object (count 1 at creation; Release accepts NULL). A run:
// SetNumberOfSamples(n), StartAccumulation, n x AccumulateTexture, then
// FinishAccumulation answers a surface holding the mean (each texture is
// added scaled by 1/n, so the mean is exact to float rounding). The surface
// is the accumulator's sum, retained for the caller, who releases it; the
// next run reuses it when the caller has let it go, and makes a new one
// otherwise. Textures of another size are stretched over the accumulator's.
#pragma once

#include <stdint.h>

#include "platform/kiron/KRDrawContext.h"
#include "platform/kiron/KRError.h"
#include "platform/kiron/KRRef.h"
#include "platform/kiron/KRTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _KRAccumulator *KRAccumulatorRef;

const char *KRAccumulatorTypeID(void);  // "KRAccumulator"

// `pixelFormat` and `options` are 0. NULL with a filled record for a size
// outside the layer's limits.
KRAccumulatorRef KRAccumulatorCreateWithSize(KRSize size, uint32_t pixelFormat, uint32_t options, KRError *err);
KRAccumulatorRef KRAccumulatorRetain(KRAccumulatorRef accumulator);
void KRAccumulatorRelease(KRAccumulatorRef accumulator);

KRBool KRAccumulatorMatchesSize(KRAccumulatorRef accumulator, KRSize size);
// n of 1 or more; false otherwise.
KRSuccess KRAccumulatorSetNumberOfSamples(KRAccumulatorRef accumulator, int32_t count);
// Clears the sum; `options` is 0.
KRSuccess KRAccumulatorStartAccumulation(KRAccumulatorRef accumulator, uint32_t options);
KRSuccess KRAccumulatorAccumulateTexture(KRAccumulatorRef accumulator, KRTextureRef texture);
// Adds one quad as KRSurfaceDrawTexturedQuad would draw it over a cleared
// surface (the context's shader, textures and transforms; `texture`, when
// given, on unit 0), scaled by 1/n: the same as drawing it into a cleared
// scratch surface and accumulating that, in one pass.
KRSuccess KRAccumulatorAccumulateTexturedQuad(KRAccumulatorRef accumulator, const KRVertexXYUV *quad,
                                              KRTextureRef texture, KRDrawContextRef context);
// The mean (a reference for the caller), or NULL when no run was started.
KRSurfaceRef KRAccumulatorFinishAccumulation(KRAccumulatorRef accumulator);
// Surfaces the accumulator has made so far (one per run whose previous
// result was still held).
int64_t KRAccumulatorGetSurfaceCreationCount(KRAccumulatorRef accumulator);

#ifdef __cplusplus
}
#endif
