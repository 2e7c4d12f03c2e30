// KRDrawContext: the state of one draw (texture array, shader, flags) and the
// vertices of a textured quad.
//
// Flag kKRDrawFlag_ReplaceContents (0x2000000): the draw writes its colours
// as they are; without it colours are blended over the surface as
// premultiplied colours (one, one minus source alpha).
#pragma once

#include "platform/kiron/KRRef.h"
#include "platform/kiron/KRTypes.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)  // the library's exported interface

#define kKRDrawFlag_ReplaceContents 0x2000000u

// Primitive kinds of KRSurfaceDrawPrimitive.
enum { kKRPrimitive_TriangleStrip = 1, kKRPrimitive_Quads = 2, kKRPrimitive_Triangles = 3 };

// One vertex: position in the image plane and coordinates 0..1 across the
// textures (u, v).
typedef struct KRVertexXYUV {
  float x, y, u, v;
} KRVertexXYUV;

// Writes 4 vertices (counter-clockwise from the rectangle's origin) covering
// `target` with coordinates spanning `uv` (KRUnitRect for the whole textures).
void KRSetQuadVerticesXYUV(KRVertexXYUV *vertices, KRRect target, KRRect uv);

KRDrawContextRef KRDrawContextCreate(void);
KRDrawContextRef KRDrawContextRetain(KRDrawContextRef context);
void KRDrawContextRelease(KRDrawContextRef context);
// With `existing`, sets a new texture array of the textures on it and answers
// it; without, answers a new context with that array, autoreleased into the
// calling thread's current pool (see KRPool.h). NULL on bad arguments.
KRDrawContextRef KRDrawContextWithTexturesAndCount(KRDrawContextRef existing, const KRTextureRef *textures,
                                                   int32_t count);
// The context retains what it is given; NULL clears.
void KRDrawContextSetTextureArray(KRDrawContextRef context, KRTextureArrayRef array);
void KRDrawContextSetShader(KRDrawContextRef context, KRShaderRef shader);
void KRDrawContextSetFlags(KRDrawContextRef context, uint32_t flags);
KRTextureArrayRef KRDrawContextGetTextureArray(KRDrawContextRef context);
KRShaderRef KRDrawContextGetShader(KRDrawContextRef context);
uint32_t KRDrawContextGetFlags(KRDrawContextRef context);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif
