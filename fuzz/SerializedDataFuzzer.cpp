// Fuzz target: CascorEffectCreateFromSerializedData, the C interface's reader
// of document bytes. An effect that reads is asked its properties, copied
// and serialized, and the serialized bytes read again.
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "cascor/CascorC.h"
#include "cascor/CascorNodeClasses.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLogs();
  CascorRegisterNodeClasses();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  KRError err{};
  CascorEffectRef effect = CascorEffectCreateFromSerializedData(data, size, &err);
  KRErrorClear(&err);
  if (!effect) return 0;
  KRBool value = KRFalse;
  CascorEffectGetBoolProperty(effect, kCascorCPropertyKey_IsPixelIndependent, &value);
  CascorEffectGetBoolProperty(effect, kCascorCPropertyKey_CanBeRepresentedAsClosure, &value);
  CascorEffectRef copy = CascorEffectCopy(effect);
  void* bytes = nullptr;
  uint64_t length = 0;
  if (!copy || !CascorEffectSerialize(copy, &bytes, &length, &err)) std::abort();
  CascorEffectRef again = CascorEffectCreateFromSerializedData(bytes, length, &err);
  if (!again) std::abort();
  kr_free(bytes);
  KRErrorClear(&err);
  CascorEffectRelease(again);
  CascorEffectRelease(copy);
  CascorEffectRelease(effect);
  return 0;
}
