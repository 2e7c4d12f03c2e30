// C face of draw contexts and quad vertices.
#include "platform/kiron/KRDrawContext.h"

#include <memory>

#include "platform/kiron/DrawContext.h"
#include "platform/kiron/Handles.h"
#include "platform/kiron/KRPool.h"
#include "platform/kiron/KRShader.h"
#include "platform/kiron/KRTextureArray.h"

using namespace kiron;

extern "C" {

// Corners run from the origin along x first, then y. A target at (10, 20) sized 100 x 50 gives
// (10, 20), (110, 20), (110, 70), (10, 70), and `uv` is walked in the same order so each corner
// keeps its texture coordinate. Far edges are summed before narrowing to float.
void KRSetQuadVerticesXYUV(KRVertexXYUV* v, KRRect target, KRRect uv) {
  if (!v) return;
  float x0 = float(target.origin.x), y0 = float(target.origin.y);
  float x1 = float(target.origin.x + target.size.width), y1 = float(target.origin.y + target.size.height);
  float u0 = float(uv.origin.x), v0 = float(uv.origin.y);
  float u1 = float(uv.origin.x + uv.size.width), v1 = float(uv.origin.y + uv.size.height);
  v[0] = {x0, y0, u0, v0};
  v[1] = {x1, y0, u1, v0};
  v[2] = {x1, y1, u1, v1};
  v[3] = {x0, y1, u0, v1};
}

// The caller owns the new reference and gives it up with KRDrawContextRelease, unlike the contexts
// the With functions create, which belong to the pool.
KRDrawContextRef KRDrawContextCreate(void) {
  return guarded<KRDrawContextRef>("KRDrawContextCreate", nullptr, nullptr,
                                   [] { return makeHandle<_KRDrawContext>(new DrawContext()); });
}

KRDrawContextRef KRDrawContextRetain(KRDrawContextRef context) {
  return static_cast<KRDrawContextRef>(retainHandle<_KRDrawContext>(context));
}

void KRDrawContextRelease(KRDrawContextRef context) {
  guardedVoid("KRDrawContextRelease", nullptr, [&] { releaseHandle<_KRDrawContext>(context); });
}

KRDrawContextRef KRDrawContextWithTexturesAndCount(KRDrawContextRef existing, const KRTextureRef* textures,
                                                   int32_t count) {
  return guarded<KRDrawContextRef>("KRDrawContextWithTexturesAndCount", nullptr, nullptr, [&] {
    // NULL is a request for a new context, while a reference that is not a draw context is an
    // error.
    require(!existing || handleCast<_KRDrawContext>(existing), "invalid draw context");
    // Built before the context is touched, so bad textures leave `existing` with the array it had.
    KRTextureArrayRef array = KRTextureArrayCreateWithTexturesAndCount(textures, count);
    require(array != nullptr, "invalid textures");
    KRDrawContextRef context = existing;
    if (!context) {
      context = makeHandle<_KRDrawContext>(new DrawContext());
      // The pool takes over the creation reference before anything else is done with the context.
      // An existing context skips this, since its reference belongs to the caller.
      KRAutorelease(context);
    }
    context->impl->setTextureArray(array);
    // The context holds its own reference by now, so this drops the one from the create call;
    // without it the array would outlive the context.
    KRTextureArrayRelease(array);
    return context;
  });
}

KRDrawContextRef KRDrawContextWithTextureArray(KRDrawContextRef existing, KRTextureArrayRef array) {
  return guarded<KRDrawContextRef>("KRDrawContextWithTextureArray", nullptr, nullptr, [&] {
    require(!existing || handleCast<_KRDrawContext>(existing), "invalid draw context");
    // NULL is refused here, whereas KRDrawContextSetTextureArray takes it as a request to clear.
    // The array belongs to the caller, so nothing is released afterwards.
    require(handleCast<_KRTextureArray>(array) != nullptr, "invalid texture array");
    KRDrawContextRef context = existing;
    if (!context) {
      context = makeHandle<_KRDrawContext>(new DrawContext());
      KRAutorelease(context);
    }
    context->impl->setTextureArray(array);
    return context;
  });
}

KRDrawContextRef KRDrawContextWithTexture(KRDrawContextRef existing, KRTextureRef texture) {
  // The address of the parameter serves as a one-element list, which is valid for the length of
  // the call.
  return KRDrawContextWithTexturesAndCount(existing, &texture, 1);
}

void KRDrawContextSetTextureArray(KRDrawContextRef context, KRTextureArrayRef array) {
  // A reference that is not a texture array is handled like NULL and clears the current one. An
  // invalid context makes the call do nothing.
  if (_KRDrawContext* h = handleCast<_KRDrawContext>(context))
    h->impl->setTextureArray(handleCast<_KRTextureArray>(array) ? array : nullptr);
}

void KRDrawContextSetShader(KRDrawContextRef context, KRShaderRef shader) {
  // As with the texture array, a reference of another type clears the shader instead of keeping
  // the old one.
  if (_KRDrawContext* h = handleCast<_KRDrawContext>(context))
    h->impl->setShader(handleCast<_KRShader>(shader) ? shader : nullptr);
}

void KRDrawContextSetFlags(KRDrawContextRef context, uint32_t flags) {
  if (_KRDrawContext* h = handleCast<_KRDrawContext>(context)) h->impl->setFlags(flags);
}

KRTextureArrayRef KRDrawContextGetTextureArray(KRDrawContextRef context) {
  _KRDrawContext* h = handleCast<_KRDrawContext>(context);
  // No reference is added for the caller here; one who needs the array beyond the context's hold
  // on it must retain it.
  return h ? h->impl->textureArray() : nullptr;
}

KRShaderRef KRDrawContextGetShader(KRDrawContextRef context) {
  _KRDrawContext* h = handleCast<_KRDrawContext>(context);
  return h ? h->impl->shader() : nullptr;
}

uint32_t KRDrawContextGetFlags(KRDrawContextRef context) {
  _KRDrawContext* h = handleCast<_KRDrawContext>(context);
  // An invalid context reads as 0, the same answer as a context with no flags set.
  return h ? h->impl->flags() : 0;
}

void KRDrawContextSetModelViewTransform(KRDrawContextRef context, KRTransform3DRef transform) {
  // Transforms are checked by type ID, not by handleCast. Anything else becomes NULL, which stands
  // for the identity.
  if (_KRDrawContext* h = handleCast<_KRDrawContext>(context))
    h->impl->setModelView(KRRefIsOfType(transform, KRTransform3DTypeID()) ? transform : nullptr);
}

void KRDrawContextSetProjectionTransform(KRDrawContextRef context, KRTransform3DRef transform) {
  // NULL does more than reset a matrix here: without a projection, vertex positions are read as
  // image-plane pixels instead of clip-space input.
  if (_KRDrawContext* h = handleCast<_KRDrawContext>(context))
    h->impl->setProjection(KRRefIsOfType(transform, KRTransform3DTypeID()) ? transform : nullptr);
}

KRTransform3DRef KRDrawContextGetModelViewTransform(KRDrawContextRef context) {
  _KRDrawContext* h = handleCast<_KRDrawContext>(context);
  // NULL can mean either an invalid context or a model view left at the identity.
  return h ? h->impl->modelView() : nullptr;
}

KRTransform3DRef KRDrawContextGetProjectionTransform(KRDrawContextRef context) {
  _KRDrawContext* h = handleCast<_KRDrawContext>(context);
  return h ? h->impl->projection() : nullptr;
}

}  // extern "C"
