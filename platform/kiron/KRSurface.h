// KRSurface: a render target (framebuffer object on a rectangle texture).
//
// Surfaces keep float precision whatever their pixel format (format 2: half
// float, others: 32-bit float), so intermediate passes hold values outside
// 0..1 without banding; the pixel format says what a read-back gives by
// default. A surface covers an image-plane region (by default origin 0, 0 and
// its own size): draw positions are image-plane coordinates mapped onto it.
//
// Draws give the program, for each texture unit i, texture coordinate set i in
// that texture's pixels (u, v times its size; the target rectangle's size for
// an empty unit) and set 7 the normalized coordinates 0..1.
#pragma once

#include "platform/kiron/KRDrawContext.h"
#include "platform/kiron/KRError.h"
#include "platform/kiron/KRRef.h"
#include "platform/kiron/KRTypes.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)  // the library's exported interface

KRSurfaceRef KRSurfaceCreate(int32_t width, int32_t height, uint32_t pixelFormat, KRError *err);
// Surfaces created in the process so far (for benchmarks and tests).
uint64_t KRSurfaceGetCreateCount(void);
KRSurfaceRef KRSurfaceRetain(KRSurfaceRef surface);
void KRSurfaceRelease(KRSurfaceRef surface);

KRSize KRSurfaceGetSize(KRSurfaceRef surface);
uint32_t KRSurfaceGetPixelFormat(KRSurfaceRef surface);
KRBool KRSurfaceMatchesSize(KRSurfaceRef surface, KRSize size);
// (0, 0, width, height); KRZeroRect for an invalid surface.
KRRect KRSurfaceGetBounds(KRSurfaceRef surface);
// The surface's texture, owned by the surface (no new reference).
KRTextureRef KRSurfaceGetTexture(KRSurfaceRef surface);

// The image-plane region the surface covers; KRZeroRect restores the default.
KRSuccess KRSurfaceSetImagePlaneRegion(KRSurfaceRef surface, KRRect region);
KRRect KRSurfaceGetImagePlaneRegion(KRSurfaceRef surface);

KRSuccess KRSurfaceClear(KRSurfaceRef surface, KRRGBA color);
// Clears the part of the surface under `rect` (image-plane coordinates).
KRSuccess KRSurfaceClearRegion(KRSurfaceRef surface, KRRect rect, KRRGBA color);

// Draws `texture` over the whole surface, replacing its contents. With a draw
// context, its shader (plain copy without one) and texture array are used, and
// `texture`, when given, is bound to unit 0.
KRSuccess KRSurfaceCopyTexture(KRSurfaceRef surface, KRTextureRef texture, KRDrawContextRef context);
// The same with `shader` (NULL: plain copy) and `texture` on unit 0.
KRSuccess KRSurfaceCopyTextureWithShader(KRSurfaceRef surface, KRTextureRef texture, KRShaderRef shader);
// Runs the context's shader over `count` vertices of `primitive`
// (kKRPrimitive_Quads: groups of 4) with the context's flags and transforms
// (KRDrawContext.h); `options` is 0. Without a shader the layer's copy
// program shows texture unit 0. False when the count does not fit the
// primitive, a vertex is not finite, or arguments are bad.
KRSuccess KRSurfaceDrawPrimitive(KRSurfaceRef surface, uint32_t primitive, const KRVertexXYUV *vertices,
                                 int32_t count, uint32_t options, KRDrawContextRef context);
// Draws one quad (4 vertices) as KRSurfaceDrawPrimitive does; `texture`,
// when given, goes on unit 0 over the context's array.
KRSuccess KRSurfaceDrawTexturedQuad(KRSurfaceRef surface, const KRVertexXYUV *quad, KRTextureRef texture,
                                    KRDrawContextRef context);
// Submits the drawing done so far.
KRSuccess KRSurfaceFlush(KRSurfaceRef surface);
// Submits and waits until the drawing done so far has completed (timing).
KRSuccess KRSurfaceFinish(KRSurfaceRef surface);
// Reads the surface into a pixel buffer of the same size, converted to the
// buffer's format.
KRSuccess KRSurfaceCopyContentsIntoPixelBuffer(KRSurfaceRef surface, KRPixelBufferRef pixelBuffer, KRError *err);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif
