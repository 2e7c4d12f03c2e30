// C face of surfaces: creation, regions, clears, draws and read-back.
#include "platform/kiron/KRSurface.h"

#include <GL/gl.h>

#include <atomic>
#include <cmath>
#include <memory>

#include "platform/foundation/Format.h"
#include "platform/kiron/DrawContext.h"
#include "platform/kiron/GPUAccessLock.h"
#include "platform/kiron/Handles.h"
#include "platform/kiron/KRTexture.h"
#include "platform/kiron/KRTransform3D.h"
#include "platform/kiron/PixelBuffer.h"
#include "platform/kiron/Shader.h"
#include "platform/kiron/Surface.h"
#include "platform/kiron/Texture.h"
#include "platform/kiron/TextureArray.h"

using namespace kiron;

namespace {

// Counts creations, not live surfaces: releasing one does not lower it. It is atomic because it is
// read and raised without a lock of its own.
std::atomic<uint64_t> g_surfaceCreateCount{0};

// Units of a draw: the array's entries with their sampling, then `unit0`
// (when given) on unit 0 with its own sampling.
void bindUnits(DrawRequest& r, KRTextureArrayRef arrayRef, KRTextureRef unit0) {
  // Without an array the units stay as the request set them up.
  if (_KRTextureArray* a = handleCast<_KRTextureArray>(arrayRef)) {
    for (int i = 0; i < 8; ++i) r.units[i] = bindingOf(a->impl->at(i), a->impl->sampling(i));
  }
  // This comes last so that the explicit texture wins over the array's entry 0. Its sampling is
  // the mode stored on the texture itself, whereas array entries use the array's modes.
  if (unit0) r.units[0] = bindingOf(unit0, KRTextureGetSampling(unit0));
}

// Reading a texture while rendering into it has undefined results in OpenGL. The comparison uses
// GL names, so a different handle to the same texture is caught too. Call it after the units are
// bound, since it checks what the request holds at that moment.
void requireNotOwnTexture(const Surface& s, const DrawRequest& r) {
  uint32_t own = KRTextureGetGLName(s.texture());
  for (const UnitBinding& u : r.units)
    require(u.texture != own, "a surface cannot sample its own texture while drawing into it");
}

// Draws a quad over the surface's whole region with coordinates 0..1.
void fullQuad(Surface& s, DrawRequest& r) {
  // The request points at this local array, so the draw has to happen before the function returns.
  KRVertexXYUV quad[4];
  KRSetQuadVerticesXYUV(quad, s.region(), KRUnitRect);
  r.vertices = quad;
  r.vertexCount = 4;
  r.primitive = kKRPrimitive_Quads;
  requireNotOwnTexture(s, r);
  GPUAccessLock::shared().resources().draw(r);
}

// Fills in the program and its parameters. Without a shader the shared copy program is used and
// the parameter fields keep the request's values. It reaches the shared GPU resources, so callers
// in this file open their access scope first.
void useShader(DrawRequest& r, KRShaderRef shaderRef) {
  if (_KRShader* sh = handleCast<_KRShader>(shaderRef)) {
    r.fragmentProgram = sh->impl->program();
    r.parameters = sh->impl->parameters();
    r.parameterCount = sh->impl->parameterCount();
  } else {
    r.fragmentProgram = GPUAccessLock::shared().resources().copyProgram();
  }
}

// Replace is tested first and wins when both flags are set; with neither flag the source is
// blended as premultiplied.
BlendMode blendOf(uint32_t flags) {
  if (flags & kKRDrawFlag_ReplaceContents) return BlendMode::Replace;
  if (flags & kKRDrawFlag_OverStraight) return BlendMode::OverStraight;
  return BlendMode::OverPremultiplied;
}

// A draw of `count` vertices with the context's state; `unit0` (when given)
// goes on unit 0 over the context's array. Without a shader, the copy
// program shows unit 0.
}  // namespace

// Gathers the context's state into one request and draws it. It opens no access scope and does not
// check the vertices, so the caller must do both beforehand. A given blend overrides the one
// derived from the context's flags.
void kiron::drawWithContext(Surface& s, DrawContext& c, uint32_t primitive, const KRVertexXYUV* vertices,
                            int32_t count, KRTextureRef unit0, const BlendMode* blend, float weight) {
  DrawRequest r = s.request();
  useShader(r, c.shader());
  bindUnits(r, c.textureArray(), unit0);
  r.vertices = vertices;
  r.vertexCount = count;
  r.primitive = primitive;
  r.blend = blend ? *blend : blendOf(c.flags());
  r.weight = weight;
  // Declared at function level because the request keeps pointers to these matrices until the draw
  // below; moving them into the if blocks would leave those pointers dangling.
  double modelView[16], projection[16];
  // A context without a transform leaves the request's own setting in place.
  if (c.modelView()) {
    KRTransform3DGetMatrix(c.modelView(), modelView);
    r.modelView = modelView;
  }
  if (c.projection()) {
    KRTransform3DGetMatrix(c.projection(), projection);
    r.projection = projection;
  }
  // Has to follow bindUnits, which may have put the surface's texture on a unit.
  requireNotOwnTexture(s, r);
  GPUAccessLock::shared().resources().draw(r);
}

namespace {

// Rejects NaN as well as infinities in positions and coordinates. It reads exactly count entries,
// so the pointer and count must be checked first.
bool finiteVertices(const KRVertexXYUV* v, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    if (!std::isfinite(v[i].x) || !std::isfinite(v[i].y) || !std::isfinite(v[i].u) || !std::isfinite(v[i].v))
      return false;
  return true;
}

// Quads and triangles need whole groups: 8 vertices make two quads, 6 make none. A strip takes any
// count from 3 up. The lower bounds also turn away zero and negative counts, which would pass the
// remainder test or mean nothing to a draw.
bool countFits(uint32_t primitive, int32_t count) {
  switch (primitive) {
    case kKRPrimitive_Quads: return count >= 4 && count % 4 == 0;
    case kKRPrimitive_Triangles: return count >= 3 && count % 3 == 0;
    case kKRPrimitive_TriangleStrip: return count >= 3;
    default: return false;
  }
}

}  // namespace

extern "C" {

KRSurfaceRef KRSurfaceCreate(int32_t width, int32_t height, uint32_t pixelFormat, KRError* err) {
  return guarded<KRSurfaceRef>("KRSurfaceCreate", err, nullptr, [&] {
    // Arguments are checked before GPU access is requested, so a bad call fails without waiting
    // for another thread's rendering.
    requireImageSize(width, height);
    requirePixelFormat(pixelFormat);
    GPUAccessScope access("KRSurfaceCreate");
    // The unique_ptr frees the surface if anything throws before it is released to the handle,
    // which then takes over ownership.
    auto surface = std::make_unique<Surface>(width, height, pixelFormat);
    KRSurfaceRef handle = makeHandle<_KRSurface>(surface.release());
    // Reached only when the handle exists, so failed creations are not counted.
    ++g_surfaceCreateCount;
    return handle;
  });
}

uint64_t KRSurfaceGetCreateCount(void) { return g_surfaceCreateCount.load(); }

KRSurfaceRef KRSurfaceRetain(KRSurfaceRef surface) {
  return static_cast<KRSurfaceRef>(retainHandle<_KRSurface>(surface));
}

void KRSurfaceRelease(KRSurfaceRef surface) {
  guardedVoid("KRSurfaceRelease", nullptr, [&] { releaseHandle<_KRSurface>(surface); });
}

// The getters go through handleCast and answer an invalid handle with a zero value instead of an
// error.
KRSize KRSurfaceGetSize(KRSurfaceRef surface) {
  _KRSurface* h = handleCast<_KRSurface>(surface);
  return h ? KRSize{double(h->impl->width()), double(h->impl->height())} : KRSize{0, 0};
}

uint32_t KRSurfaceGetPixelFormat(KRSurfaceRef surface) {
  _KRSurface* h = handleCast<_KRSurface>(surface);
  return h ? h->impl->pixelFormat() : 0;
}

// The comparison is exact and done in floating point, so a width of 100.5 never matches a surface
// 100 pixels wide. An invalid surface matches nothing, not even a zero size.
KRBool KRSurfaceMatchesSize(KRSurfaceRef surface, KRSize size) {
  _KRSurface* h = handleCast<_KRSurface>(surface);
  if (!h) return KRFalse;
  return (h->impl->width() == size.width && h->impl->height() == size.height) ? KRTrue : KRFalse;
}

KRRect KRSurfaceGetBounds(KRSurfaceRef surface) {
  _KRSurface* h = handleCast<_KRSurface>(surface);
  return h ? KRMakeRect(0, 0, h->impl->width(), h->impl->height()) : KRZeroRect;
}

KRTextureRef KRSurfaceGetTexture(KRSurfaceRef surface) {
  _KRSurface* h = handleCast<_KRSurface>(surface);
  return h ? h->impl->texture() : nullptr;
}

KRSuccess KRSurfaceSetImagePlaneRegion(KRSurfaceRef surface, KRRect region) {
  return guarded<KRSuccess>("KRSurfaceSetImagePlaneRegion", nullptr, KRFalse, [&] {
    // Unlike the getters, calls that change or draw use implOf, which must yield a real object; a
    // bad handle ends the call with KRFalse.
    implOf<_KRSurface>(surface, "surface").setRegion(region);
    return KRTrue;
  });
}

KRRect KRSurfaceGetImagePlaneRegion(KRSurfaceRef surface) {
  _KRSurface* h = handleCast<_KRSurface>(surface);
  return h ? h->impl->region() : KRZeroRect;
}

KRSuccess KRSurfaceClear(KRSurfaceRef surface, KRRGBA color) {
  return guarded<KRSuccess>("KRSurfaceClear", nullptr, KRFalse, [&] {
    Surface& s = implOf<_KRSurface>(surface, "surface");
    GPUAccessScope access("KRSurfaceClear");
    // A null rectangle means the whole surface.
    s.clear(color, nullptr);
    return KRTrue;
  });
}

KRSuccess KRSurfaceClearRegion(KRSurfaceRef surface, KRRect rect, KRRGBA color) {
  return guarded<KRSuccess>("KRSurfaceClearRegion", nullptr, KRFalse, [&] {
    Surface& s = implOf<_KRSurface>(surface, "surface");
    // Only NaN and infinite values are refused here; the rectangle may still be empty or reach
    // outside the surface.
    require(std::isfinite(rect.origin.x) && std::isfinite(rect.origin.y) && std::isfinite(rect.size.width) &&
                std::isfinite(rect.size.height),
            "invalid rectangle");
    GPUAccessScope access("KRSurfaceClearRegion");
    s.clear(color, &rect);
    return KRTrue;
  });
}

// Either the texture or the context may be missing, but not both. From the context only the shader
// and the texture array are read; its flags and transforms have no effect on this call.
KRSuccess KRSurfaceCopyTexture(KRSurfaceRef surface, KRTextureRef texture, KRDrawContextRef context) {
  return guarded<KRSuccess>("KRSurfaceCopyTexture", nullptr, KRFalse, [&] {
    Surface& s = implOf<_KRSurface>(surface, "surface");
    // A non-null handle of the wrong kind is an error rather than being treated as absent, which
    // would silently draw something else.
    require(!texture || handleCast<_KRTexture>(texture), "invalid texture");
    require(!context || handleCast<_KRDrawContext>(context), "invalid draw context");
    require(texture || context, "nothing to copy");
    GPUAccessScope access("KRSurfaceCopyTexture");
    DrawRequest r = s.request();
    useShader(r, context ? context->impl->shader() : nullptr);
    // The texture, if given, replaces the array's entry on unit 0; otherwise that entry stays.
    bindUnits(r, context ? context->impl->textureArray() : nullptr, texture);
    fullQuad(s, r);
    return KRTrue;
  });
}

KRSuccess KRSurfaceCopyTextureWithShader(KRSurfaceRef surface, KRTextureRef texture, KRShaderRef shader) {
  return guarded<KRSuccess>("KRSurfaceCopyTextureWithShader", nullptr, KRFalse, [&] {
    Surface& s = implOf<_KRSurface>(surface, "surface");
    // The texture is mandatory here because no context can supply one.
    require(texture && handleCast<_KRTexture>(texture), "invalid texture");
    require(!shader || handleCast<_KRShader>(shader), "invalid shader");
    GPUAccessScope access("KRSurfaceCopyTextureWithShader");
    DrawRequest r = s.request();
    useShader(r, shader);
    // With no array, just unit 0 is set.
    bindUnits(r, nullptr, texture);
    fullQuad(s, r);
    return KRTrue;
  });
}

KRSuccess KRSurfaceDrawPrimitive(KRSurfaceRef surface, uint32_t primitive, const KRVertexXYUV* vertices,
                                 int32_t count, uint32_t, KRDrawContextRef context) {
  return guarded<KRSuccess>("KRSurfaceDrawPrimitive", nullptr, KRFalse, [&] {
    Surface& s = implOf<_KRSurface>(surface, "surface");
    DrawContext& c = implOf<_KRDrawContext>(context, "draw context");
    // The null and count checks come before finiteVertices, which walks the array using that
    // count.
    require(vertices != nullptr && countFits(primitive, count),
            foundation::format("%i vertices do not make primitive %u", count, primitive));
    require(finiteVertices(vertices, count), "vertices are not finite");
    GPUAccessScope access("KRSurfaceDrawPrimitive");
    // No separate texture is passed, so unit 0 shows whatever the context's array holds there.
    drawWithContext(s, c, primitive, vertices, count, nullptr);
    return KRTrue;
  });
}

// The count is fixed at four, which always makes one quad, so only the pointer and the values need
// checking.
KRSuccess KRSurfaceDrawTexturedQuad(KRSurfaceRef surface, const KRVertexXYUV* quad, KRTextureRef texture,
                                    KRDrawContextRef context) {
  return guarded<KRSuccess>("KRSurfaceDrawTexturedQuad", nullptr, KRFalse, [&] {
    Surface& s = implOf<_KRSurface>(surface, "surface");
    DrawContext& c = implOf<_KRDrawContext>(context, "draw context");
    require(quad != nullptr && finiteVertices(quad, 4), "invalid quad");
    require(!texture || handleCast<_KRTexture>(texture), "invalid texture");
    GPUAccessScope access("KRSurfaceDrawTexturedQuad");
    drawWithContext(s, c, kKRPrimitive_Quads, quad, 4, texture);
    return KRTrue;
  });
}

KRSuccess KRSurfaceFlush(KRSurfaceRef surface) {
  return guarded<KRSuccess>("KRSurfaceFlush", nullptr, KRFalse, [&] {
    // Called for its check alone: an invalid surface fails before any GL call. The flush itself
    // covers the whole GL context, not just this surface.
    implOf<_KRSurface>(surface, "surface");
    GPUAccessScope access("KRSurfaceFlush");
    glFlush();
    return KRTrue;
  });
}

KRSuccess KRSurfaceFinish(KRSurfaceRef surface) {
  return guarded<KRSuccess>("KRSurfaceFinish", nullptr, KRFalse, [&] {
    implOf<_KRSurface>(surface, "surface");
    GPUAccessScope access("KRSurfaceFinish");
    // Blocks until the GPU is done while access is still held, so other threads that want to
    // render wait as well.
    glFinish();
    return KRTrue;
  });
}

KRSuccess KRSurfaceCopyContentsIntoPixelBuffer(KRSurfaceRef surface, KRPixelBufferRef pixelBuffer, KRError* err) {
  return guarded<KRSuccess>("KRSurfaceCopyContentsIntoPixelBuffer", err, KRFalse, [&] {
    Surface& s = implOf<_KRSurface>(surface, "surface");
    PixelBuffer& p = implOf<_KRPixelBuffer>(pixelBuffer, "pixel buffer");
    // Read-back does not scale, so both sizes must agree exactly. The message gives both for
    // diagnosis.
    require(p.width() == s.width() && p.height() == s.height(),
            foundation::format("pixel buffer is %i x %i, surface is %i x %i", p.width(), p.height(), s.width(),
                               s.height()));
    GPUAccessScope access("KRSurfaceCopyContentsIntoPixelBuffer");
    // The buffer's own row length and format are passed, so padded rows are respected and
    // conversion happens during the download.
    s.texture()->impl->download(p.data(), p.rowBytes(), p.pixelFormat());
    p.touch();
    return KRTrue;
  });
}

}  // extern "C"
