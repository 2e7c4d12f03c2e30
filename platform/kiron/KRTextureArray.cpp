// C face of texture arrays.
#include "platform/kiron/KRTextureArray.h"

#include <memory>

#include "platform/kiron/Handles.h"
#include "platform/kiron/KRTexture.h"
#include "platform/kiron/TextureArray.h"

using namespace kiron;

extern "C" {

// Checks arguments and handles at the C boundary and passes the work to the TextureArray held
// behind each handle. Creation runs under a guard, so a failed check gives NULL, while the
// accessors cast the handle first and answer a bad one with 0, NULL, false or no action.
KRTextureArrayRef KRTextureArrayCreateWithTexturesAndCount(const KRTextureRef* textures, int32_t count) {
  return guarded<KRTextureArrayRef>("KRTextureArrayCreateWithTexturesAndCount", nullptr, nullptr, [&] {
    require(count >= 0 && count <= kKRTextureUnitCount, "texture count outside 0-8");
    require(count == 0 || textures != nullptr, "no textures given");
    // The unique_ptr owns the array until the handle takes it, so leaving early on a rejected
    // entry frees the partly filled array.
    auto array = std::make_unique<TextureArray>();
    for (int32_t i = 0; i < count; ++i) {
      require(!textures[i] || handleCast<_KRTexture>(textures[i]), "entry is not a texture");
      array->set(i, textures[i]);
    }
    return makeHandle<_KRTextureArray>(array.release());
  });
}

KRTextureArrayRef KRTextureArrayCreateWithTexture(KRTextureRef texture) {
  // The parameter's address serves as a one-entry list; it is non-null even for a NULL texture,
  // which therefore gives an array with entry 0 empty.
  return KRTextureArrayCreateWithTexturesAndCount(&texture, 1);
}

KRTextureArrayRef KRTextureArrayRetain(KRTextureArrayRef array) {
  return static_cast<KRTextureArrayRef>(retainHandle<_KRTextureArray>(array));
}

void KRTextureArrayRelease(KRTextureArrayRef array) {
  guardedVoid("KRTextureArrayRelease", nullptr, [&] { releaseHandle<_KRTextureArray>(array); });
}

int32_t KRTextureArrayInUseCount(KRTextureArrayRef array) {
  _KRTextureArray* h = handleCast<_KRTextureArray>(array);
  return h ? h->impl->inUseCount() : 0;
}

KRTextureRef KRTextureArrayAt(KRTextureArrayRef array, int32_t index) {
  _KRTextureArray* h = handleCast<_KRTextureArray>(array);
  return h ? h->impl->at(index) : nullptr;
}

KRSuccess KRTextureArraySetTextureAt(KRTextureArrayRef array, int32_t index, KRTextureRef texture) {
  _KRTextureArray* h = handleCast<_KRTextureArray>(array);
  if (!h || index < 0 || index >= kKRTextureUnitCount) return KRFalse;
  // NULL skips the type check because it is the way to empty an entry.
  if (texture && !handleCast<_KRTexture>(texture)) return KRFalse;
  h->impl->set(index, texture);
  return KRTrue;
}

void KRTextureArraySetSamplingAt(KRTextureArrayRef array, int32_t index, int32_t mode) {
  if (_KRTextureArray* h = handleCast<_KRTextureArray>(array)) h->impl->setSampling(index, mode);
}

int32_t KRTextureArrayGetSamplingAt(KRTextureArrayRef array, int32_t index) {
  _KRTextureArray* h = handleCast<_KRTextureArray>(array);
  // The 0 for a bad handle is also the value of nearest sampling.
  return h ? h->impl->sampling(index) : 0;
}

}  // extern "C"
