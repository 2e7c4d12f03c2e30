// The plain C interface of the library: what hosts call to load, save,
// serialize, inspect and render effects.
//
// Effects and renderers are reference-counted handles: a 176-byte imaging-layer
// head (magic word, count, type identifier, retain, release, copy) followed by
// the library's own fields. Failures fill the caller's KRError record (zeroed
// first; its two texts belong to the caller, who frees them with kr_free), or,
// for the three calls that say so, print "function: message" to standard
// output when no record is given. No C++ exception leaves these functions.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/kiron/KRError.h"
#include "platform/kiron/KRRef.h"
#include "platform/kiron/KRShader.h"
#include "platform/kiron/KRTypes.h"

#ifdef __cplusplus
class FluxelTree;
class FluxelKRMultipassRender;
#else
typedef struct FluxelTree FluxelTree;
typedef struct FluxelKRMultipassRender FluxelKRMultipassRender;
#endif

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)  // the library's exported interface

// Library version, returned by value: 2, 747.
typedef struct CascorVersion {
  int64_t major;
  int64_t minor;
} CascorVersion;

typedef struct CascorCEffect {
  _KRUnknownOpaqueRef head;
  FluxelTree *tree;  // owned (one reference)
} CascorCEffect, *CascorEffectRef;

typedef struct CascorCRenderer {
  _KRUnknownOpaqueRef head;
  FluxelKRMultipassRender *renderer;  // owned
  // Identity of the last tree rendered: its serial number, which no later tree
  // reuses (an address could be reused by a new tree); 0 before the first render.
  uint64_t lastTreeSerial;
} CascorCRenderer, *CascorRendererRef;

// Keys of CascorEffectGetBoolProperty.
extern const char *const kCascorCPropertyKey_IsPixelIndependent;         // "isPixelIndependent"
extern const char *const kCascorCPropertyKey_CanBeRepresentedAsClosure;  // "canBeRepresentedAsClosure"

// Set-up (process-wide).
CascorVersion CascorLibraryVersion(void);
void CascorInitializeCachedState(void);
// `nativeContext`: the host's GL context wrapper (KRNativeGLContext), or NULL
// for the library's own headless context.
void CascorSetupRenderEnvWithNativeObject(void *nativeContext);
KRMapRef KRMapCreateFromJSON(const char *utf8JSON);

// Effect handles.
const char *CascorEffectTypeID(void);
CascorEffectRef CascorEffectCreateDefault(void);
CascorEffectRef CascorEffectCreateWithRetainedTree_(FluxelTree *tree);
CascorEffectRef CascorEffectCreateWithFluxelTree(FluxelTree *tree);
CascorEffectRef CascorEffectCreateFromProperties(KRMapRef properties, KRError *err);
CascorEffectRef CascorEffectCreateFromFileAtPath(KRUTF16String path, KRError *err);
CascorEffectRef CascorEffectCreateFromSerializedData(const void *bytes, uint64_t length, KRError *err);
CascorEffectRef CascorEffectCopy(CascorEffectRef effect);
CascorEffectRef CascorEffectRetain(CascorEffectRef effect);
void CascorEffectRelease(CascorEffectRef effect);
FluxelTree *CascorEffectGetNativeObj(CascorEffectRef effect);
KRSuccess CascorEffectWriteToFileAtPath(CascorEffectRef effect, KRUTF16String path, KRError *err);
KRSuccess CascorEffectSerialize(CascorEffectRef effect, void **outBytes, uint64_t *outLength, KRError *err);
KRSuccess CascorEffectGetBoolProperty(CascorEffectRef effect, const char *key, KRBool *outValue);
KRShaderRef CascorEffectCreateShader(CascorEffectRef effect, KRError *err);

// Renderer handles.
const char *CascorRendererTypeID(void);
CascorRendererRef CascorRendererCreate(void);
CascorRendererRef CascorRendererRetain(CascorRendererRef renderer);
void CascorRendererRelease(CascorRendererRef renderer);
KRSuccess CascorRendererRenderEffectWithInputArrays(CascorRendererRef renderer, CascorEffectRef effect,
                                                    KRSurfaceRef destination, const KRTextureRef *textures,
                                                    int64_t textureCount, const double *sliders, int64_t sliderCount,
                                                    const KRRGBA *colors, int64_t colorCount, KRError *err);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(_KRUnknownOpaqueRef) == 176, "imaging-layer head");
static_assert(offsetof(CascorCEffect, tree) == 176, "the tree follows the head");
static_assert(sizeof(CascorCEffect) == 184, "effect handles are 184 bytes");
static_assert(offsetof(CascorCRenderer, renderer) == 176, "the engine object follows the head");
static_assert(offsetof(CascorCRenderer, lastTreeSerial) == 184, "then the last tree rendered");
static_assert(sizeof(CascorCRenderer) == 192, "renderer handles are 192 bytes");
#endif
