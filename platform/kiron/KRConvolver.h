// KRConvolver: one-dimensional convolutions of a texture on the GPU.
//
// A convolver is a reference object (count 1 at creation; Release accepts
// NULL). The caller supplies, through a callback record, the tap weights, an
// optional combining instruction and the finishing instruction; the convolver
// generates the fragment programs and draws them.
//
// Conventions of a render (KRConvolverRender1DWithWidthUsingSurfaces):
//   - The kernel has N taps, N = the width given (1 to 16384; other widths
//     fail with kKRError_InvalidArgument). The weights callback is asked for
//     exactly N weights.
//   - Tap i samples the source at (i - floor(N / 2)) source pixels along
//     (cos r, sin r) from the pixel's own position, r the sample rotation in
//     degrees (x to the right, y down the rows). An odd N is centred on the
//     pixel; with nearest sampling every tap of rotation 0 or 90 lands on a
//     texel centre.
//   - A sample outside the source reads the nearest edge pixel.
//   - The destination pixel centre p reads the source at p x (source size /
//     destination size): a reduced source drawn into a larger destination is
//     scaled up (interpolated with sampling 1).
//   - With normalisation on, the weights are divided by their sum, unless
//     that sum is 0 or not finite (then they are used as they are).
//   - Without a combiner the weighted taps are summed; a combiner of "MIN" or
//     "MAX" combines the weighted taps with that instruction instead. Any
//     other combiner text is refused (kKRError_InvalidArgument).
//   - The finisher writes the program's last instruction, moving the named
//     source variable (the combined value) into result.color; when it writes
//     nothing, "MOV result.color, <source>;" is used.
//   - The callbacks are asked at every render, their text buffers zeroed
//     first; a program is built again only when the tap count or one of the
//     two texts changed. Weights and rotation are program parameters.
//   - A kernel longer than one program holds (the OpenGL implementation's
//     program limits, or the chunk limit set for tests) is rendered in chunks
//     that alternate between the two surfaces, each chunk adding (or MIN/MAX-
//     ing) its taps to the previous chunk's partial result; without a second
//     surface such a kernel fails. The source is never one of the surfaces.
//   - The status word is set to 0.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/kiron/KRError.h"
#include "platform/kiron/KRRef.h"
#include "platform/kiron/KRTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _KRConvolver *KRConvolverRef;

typedef void (*KRConvolverWeightsFunc)(KRConvolverRef convolver, double *weights, int64_t taps, void *user);
typedef void (*KRConvolverCombinerFunc)(KRConvolverRef convolver, char *buffer, size_t bufferSize, void *user);
// `reserved` is NULL.
typedef void (*KRConvolverFinisherFunc)(KRConvolverRef convolver, char *buffer, size_t bufferSize,
                                        const char *sourceVariable, const void *reserved, void *user);

// The callback record, packed (28 bytes): version 0 at byte 0, the weights,
// combiner and finisher entry points at 4, 12 and 20. Entry points may be NULL
// (weights: all 1; combiner: none; finisher: the default move). The entry
// points are unaligned: read them with memcpy.
#pragma pack(push, 1)
typedef struct KRConvolverCallbacks {
  int32_t version;
  KRConvolverWeightsFunc weights;
  KRConvolverCombinerFunc combiner;
  KRConvolverFinisherFunc finisher;
} KRConvolverCallbacks;
#pragma pack(pop)

enum { kKRConvolverMaxWidth = 16384 };

const char *KRConvolverTypeID(void);  // "KRConvolver"

KRConvolverRef KRConvolverCreate(KRError *err);
KRConvolverRef KRConvolverRetain(KRConvolverRef convolver);
void KRConvolverRelease(KRConvolverRef convolver);

// Copies the record (NULL clears the callbacks); `user` is passed to each call.
void KRConvolverSetCallbacks(KRConvolverRef convolver, const KRConvolverCallbacks *callbacks, void *user);
// kKRSamplingNearest (0, the default) or kKRSamplingLinear (1) for the source.
void KRConvolverSetSampling(KRConvolverRef convolver, int32_t mode);
// Off by default.
void KRConvolverSetWeightNormalization(KRConvolverRef convolver, KRBool normalize);
void KRConvolverSetSampleRotation(KRConvolverRef convolver, double degrees);
// The texture read by the next render (held until replaced); NULL clears.
void KRConvolverSetSourceTexture(KRConvolverRef convolver, KRTextureRef texture);

// Renders the kernel of `width` taps from the source texture into `first`
// (and, for chunked kernels, `second`); answers the surface holding the
// result, or NULL with `err` filled.
KRSurfaceRef KRConvolverRender1DWithWidthUsingSurfaces(KRConvolverRef convolver, int32_t width, KRSurfaceRef first,
                                                       KRSurfaceRef second, int32_t *status, KRError *err);

// Most taps one program may hold, below the implementation's own limits; 0
// (the default) leaves only those. For tests of the chunked path.
void KRConvolverSetMaxTapsPerProgram(KRConvolverRef convolver, int32_t taps);
// The taps one program holds for this convolver's current settings.
int32_t KRConvolverGetTapsPerProgram(KRConvolverRef convolver);

// Process-wide counts of convolver renders and of programs built (for tests
// and benchmarks).
uint64_t KRConvolverGetRenderCount(void);
uint64_t KRConvolverGetProgramBuildCount(void);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(KRConvolverCallbacks) == 28, "the callback record is packed, 28 bytes");
static_assert(offsetof(KRConvolverCallbacks, version) == 0);
static_assert(offsetof(KRConvolverCallbacks, weights) == 4);
static_assert(offsetof(KRConvolverCallbacks, combiner) == 12);
static_assert(offsetof(KRConvolverCallbacks, finisher) == 20);
#endif
