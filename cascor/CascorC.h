// The plain C interface of the library: what hosts call to load, save,
// serialize, inspect and render effects.
//
// Effects and renderers are reference-counted handles: a 176-byte imaging-layer
// head (magic word, count, type identifier, retain, release, copy) followed by
// the library's own fields. Failures fill the caller's KRError record (zeroed
// first; its two texts belong to the caller, who frees them with kr_free), or,
// for the three calls that say so, print "function: message" to standard
// output when no record is given. No C++ exception leaves these functions.
//
// Every handle argument is checked on entry (magic word and type identifier):
// a handle of another kind, or a dead one, is logged ("** function: argument
// ...") and answered exactly as a null handle of that argument. Calls that
// take a record fill it for a null effect or renderer as for their other
// missing arguments (CascorEffectWriteToFileAtPath and the render call 53001,
// CascorEffectSerialize 52109, CascorEffectCreateShader 52202); without a
// record they stay silent.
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

// Failure codes: the code of a filled record, with the message that goes with it.
// A handle of the wrong kind counts as a null handle of that argument.
enum {
  kCascorCError_CouldNotLoadData = 52001,     // "unable to load data from path"
  kCascorCError_CouldNotCreateTree = 52002,   // "unable to create Cascor tree from data"
  kCascorCError_BadProperties = 52011,        // "Error creating effect from properties: ..."
  kCascorCError_EmptyData = 52101,            // "data is empty"
  kCascorCError_NoSerializedData = 52108,     // "no serialized data created"
  kCascorCError_MissingOutput = 52109,        // "output pointers are null" (or no effect given)
  kCascorCError_MultipassShader = 52201,      // "Cascor effect is multipass and can't be represented as a shader"
  kCascorCError_NoShader = 52202,             // "Could not produce shader representation for Cascor effect"
  kCascorCError_MissingArgument = 53001,      // "path is empty", "no effect given", "no renderer given"
  kCascorCError_NoDestination = 53002,        // "no dst surface given"
  kCascorCError_NoGraphicsLock = 53005,       // "could not lock graphics state"
  kCascorCError_WriteFailed = 53020,          // "couldn't write to file (operating system write failed)"
  kCascorCError_RenderingError = 53100,       // "rendering error (<engine code>)"
  kCascorCError_RenderException = 53105       // "exception within Cascor render: <exception>"
};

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
