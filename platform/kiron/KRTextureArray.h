// KRTextureArray: the textures bound to the 8 texture units of one draw.
//
// Entry i is sampled by texture unit i ("texture[i]" in program text); empty
// entries are NULL. The array retains its textures. Each unit has its own
// sampling mode, starting from the texture's own.
#pragma once

#include "platform/kiron/KRRef.h"
#include "platform/kiron/KRTypes.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)  // the library's exported interface

#define kKRTextureUnitCount 8

// An array of the first `count` entries of `textures` (at most 8; NULL
// entries stay empty). NULL for a negative count, more than 8 entries, or a
// non-texture entry.
KRTextureArrayRef KRTextureArrayCreateWithTexturesAndCount(const KRTextureRef *textures, int32_t count);
// An array with `texture` (or nothing, for NULL) at entry 0.
KRTextureArrayRef KRTextureArrayCreateWithTexture(KRTextureRef texture);
KRTextureArrayRef KRTextureArrayRetain(KRTextureArrayRef array);
void KRTextureArrayRelease(KRTextureArrayRef array);

// Number of non-empty entries.
int32_t KRTextureArrayInUseCount(KRTextureArrayRef array);
// Entry `index` (0-7), or NULL.
KRTextureRef KRTextureArrayAt(KRTextureArrayRef array, int32_t index);
// Replaces entry `index` (NULL empties it); false for a bad index.
KRSuccess KRTextureArraySetTextureAt(KRTextureArrayRef array, int32_t index, KRTextureRef texture);
// 0 nearest, 1 linear sampling of unit `index`.
void KRTextureArraySetSamplingAt(KRTextureArrayRef array, int32_t index, int32_t mode);
int32_t KRTextureArrayGetSamplingAt(KRTextureArrayRef array, int32_t index);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif
