// Handles: the C handle structs behind the imaging layer's opaque references.
//
// Every handle is a `_KRUnknownOpaqueRef` head followed by a pointer to the C++
// object it stands for. The head's count is the only count: the handle owns its
// object and deletes it when the count reaches zero. `handleCast` checks the
// head before a C function trusts a pointer, so a null, foreign or dead handle
// is refused instead of being used.
#pragma once

#include <cstddef>
#include <exception>
#include <string>

#include "platform/foundation/Log.h"
#include "platform/foundation/Value.h"
#include "platform/kiron/ErrorReporting.h"
#include "platform/kiron/KRRef.h"

namespace kiron {
class Texture;
class Surface;
class Shader;
class TextureArray;
class DrawContext;
class PixelBuffer;
}  // namespace kiron

struct _KRTexture {
  _KRUnknownOpaqueRef head;
  kiron::Texture* impl;
  static const char* typeID() { return KRTextureTypeID(); }
};
struct _KRSurface {
  _KRUnknownOpaqueRef head;
  kiron::Surface* impl;
  static const char* typeID() { return KRSurfaceTypeID(); }
};
struct _KRShader {
  _KRUnknownOpaqueRef head;
  kiron::Shader* impl;
  static const char* typeID() { return KRShaderTypeID(); }
};
struct _KRTextureArray {
  _KRUnknownOpaqueRef head;
  kiron::TextureArray* impl;
  static const char* typeID() { return KRTextureArrayTypeID(); }
};
struct _KRDrawContext {
  _KRUnknownOpaqueRef head;
  kiron::DrawContext* impl;
  static const char* typeID() { return KRDrawContextTypeID(); }
};
struct _KRPixelBuffer {
  _KRUnknownOpaqueRef head;
  kiron::PixelBuffer* impl;
  static const char* typeID() { return KRPixelBufferTypeID(); }
};
struct _KRMap {
  _KRUnknownOpaqueRef head;
  foundation::Dictionary* impl;
  static const char* typeID() { return KRMapTypeID(); }
};

static_assert(offsetof(_KRTexture, impl) == 176 && offsetof(_KRSurface, impl) == 176 &&
                  offsetof(_KRShader, impl) == 176 && offsetof(_KRTextureArray, impl) == 176 &&
                  offsetof(_KRDrawContext, impl) == 176 && offsetof(_KRPixelBuffer, impl) == 176 &&
                  offsetof(_KRMap, impl) == 176,
              "handle fields follow the 176-byte head");

namespace kiron {

// The handle when `ref` is a live handle of kind H, else null.
template <class H>
H* handleCast(const void* ref) {
  return KRRefIsOfType(ref, H::typeID()) ? static_cast<H*>(const_cast<void*>(ref)) : nullptr;
}

// The object behind a live handle of kind H; throws a bad-argument error naming
// `what` for a null or foreign one.
template <class H>
auto& implOf(const void* ref, const char* what) {
  H* h = handleCast<H>(ref);
  if (!h || !h->impl) fail(kKRError_InvalidArgument, std::string("invalid ") + what);
  return *h->impl;
}

template <class H>
void* retainHandle(void* ref) {
  if (H* h = handleCast<H>(ref)) KRAtomicInc_int32(&h->head.refCount);
  return ref;
}

template <class H>
void releaseHandle(void* ref) {
  H* h = handleCast<H>(ref);
  if (!h) return;
  if (KRAtomicDec_int32(&h->head.refCount) != 0) return;
  KRRefWillDestroyItself(h);
  try {
    delete h->impl;
  } catch (const std::exception& e) {
    foundation::logMessage("** %s release: %s", H::typeID(), e.what());
  }
  kr_free(h);
}

// A new handle (count 1) owning `impl`.
template <class H, class Impl>
H* makeHandle(Impl* impl) {
  auto* h = static_cast<H*>(kr_calloc(1, sizeof(H)));
  if (!h) {
    delete impl;
    throw std::bad_alloc();
  }
  KRRefInitHead(&h->head, H::typeID(), &retainHandle<H>, &releaseHandle<H>, nullptr);
  h->impl = impl;
  return h;
}

}  // namespace kiron
