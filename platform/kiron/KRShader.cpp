// C face of shaders.
#include "platform/kiron/KRShader.h"

#include <memory>

#include "platform/foundation/Format.h"
#include "platform/kiron/GPUAccessLock.h"
#include "platform/kiron/Handles.h"
#include "platform/kiron/Shader.h"

using namespace kiron;

extern "C" {

// Creates shaders from ARB fragment program text and gives C callers access to their parameters.
// Text and format are checked before GPU access is requested, so bad arguments fail without a
// context, and the access scope then covers the building of the Shader. The parameter calls take
// no such scope: they go straight to the object behind the handle, and an invalid handle gives
// false or zeros.
KRShaderRef KRShaderCreateWithString(const char* text, size_t length, uint32_t format, uint32_t, KRError* err) {
  return guarded<KRShaderRef>("KRShaderCreateWithString", err, nullptr, [&] {
    require(text != nullptr && length > 0, "no program text");
    require(format == kKRShaderFormat_ARBFragmentProgram, foundation::format("unsupported program format %u", format));
    GPUAccessScope access("KRShaderCreateWithString");
    auto shader = std::make_unique<Shader>(text, length);
    return makeHandle<_KRShader>(shader.release());
  });
}

KRShaderRef KRShaderRetain(KRShaderRef shader) { return static_cast<KRShaderRef>(retainHandle<_KRShader>(shader)); }

void KRShaderRelease(KRShaderRef shader) {
  guardedVoid("KRShaderRelease", nullptr, [&] { releaseHandle<_KRShader>(shader); });
}

KRSuccess KRShaderSetParameter(KRShaderRef shader, int32_t index, double x, double y, double z, double w) {
  _KRShader* h = handleCast<_KRShader>(shader);
  if (!h) return KRFalse;
  // Values are narrowed to float, so a double such as 0.1 is rounded to the nearest float. The
  // index is judged by setParameter, whose refusal becomes false.
  return h->impl->setParameter(index, {float(x), float(y), float(z), float(w)}) ? KRTrue : KRFalse;
}

KRSuccess KRShaderSetParameterf(KRShaderRef shader, int32_t index, const float* xyzw) {
  _KRShader* h = handleCast<_KRShader>(shader);
  // The array must hold four floats, since all of them are read below.
  if (!h || !xyzw) return KRFalse;
  return h->impl->setParameter(index, {xyzw[0], xyzw[1], xyzw[2], xyzw[3]}) ? KRTrue : KRFalse;
}

KRRGBA KRShaderGetParameter(KRShaderRef shader, int32_t index) {
  _KRShader* h = handleCast<_KRShader>(shader);
  // Zeros can also be a real parameter value, so this result does not prove that the handle was
  // bad.
  if (!h) return KRZeroRGBA;
  auto p = h->impl->parameter(index);
  return KRRGBA{p[0], p[1], p[2], p[3]};
}

int32_t KRShaderMaxParameterCount(void) { return Shader::kMaxParameters; }

}  // extern "C"
