// KRDrawContext: the state of one draw (texture array, shader, flags,
// model-view and projection transforms) and the vertices of a textured quad.
//
// Flags (how a draw's colours meet the surface's):
//   - none or kKRDrawFlag_OverPremultiplied (1): over with premultiplied
//     colours, one and one minus source alpha on all four channels;
//   - kKRDrawFlag_OverStraight (2): over with straight colours: colour by
//     source alpha and one minus source alpha, alpha by one and one minus
//     source alpha;
//   - kKRDrawFlag_ReplaceContents (0x2000000, wins over the others): the draw
//     writes its colours as they are.
//
// Transforms (retained; NULL means the identity). Without a projection,
// vertex positions are image-plane pixels: the model view applies to (x, y,
// 0, 1), then the surface's image-plane mapping. With a projection, P x M x
// (x, y, 0, 1) is the clip-space position itself: x and y within -w..w span
// the whole surface (x = -w the first column, y = -w the first row), and
// geometry outside -w..w on z (behind a perspective's near plane) is clipped.
// Texture coordinates are interpolated perspective-correctly.
#pragma once

#include "platform/kiron/KRRef.h"
#include "platform/kiron/KRTransform3D.h"
#include "platform/kiron/KRTypes.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)  // the library's exported interface

#define kKRDrawFlag_OverPremultiplied 0x1u
#define kKRDrawFlag_OverStraight 0x2u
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
// The same with an array (retained) or one texture on unit 0 (NULL: an
// array with no texture). NULL on bad arguments.
KRDrawContextRef KRDrawContextWithTextureArray(KRDrawContextRef existing, KRTextureArrayRef array);
KRDrawContextRef KRDrawContextWithTexture(KRDrawContextRef existing, KRTextureRef texture);
// The context retains what it is given; NULL clears.
void KRDrawContextSetTextureArray(KRDrawContextRef context, KRTextureArrayRef array);
void KRDrawContextSetShader(KRDrawContextRef context, KRShaderRef shader);
void KRDrawContextSetFlags(KRDrawContextRef context, uint32_t flags);
KRTextureArrayRef KRDrawContextGetTextureArray(KRDrawContextRef context);
KRShaderRef KRDrawContextGetShader(KRDrawContextRef context);
uint32_t KRDrawContextGetFlags(KRDrawContextRef context);
void KRDrawContextSetModelViewTransform(KRDrawContextRef context, KRTransform3DRef transform);
void KRDrawContextSetProjectionTransform(KRDrawContextRef context, KRTransform3DRef transform);
KRTransform3DRef KRDrawContextGetModelViewTransform(KRDrawContextRef context);
KRTransform3DRef KRDrawContextGetProjectionTransform(KRDrawContextRef context);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif
