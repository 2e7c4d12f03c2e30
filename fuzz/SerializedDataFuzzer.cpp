// Fuzz target: CascorEffectCreateFromSerializedData, the C interface's reader
// of document bytes. An effect that reads is asked its properties, copied
// and serialized, and the serialized bytes read again (within the bounds of
// fuzz::useTree, EngineFuzzSupport.h).
#include <cstdint>
#include <cstdlib>

#include "EngineFuzzSupport.h"
#include "cascor/CascorC.h"
#include "cascor/CascorNodeClasses.h"

namespace {

// A copy serializes, and what it serializes reads again.
void copySerializeAndReadAgain(CascorEffectRef effect) {
  KRError err{};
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
}

}  // namespace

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
  // Within the bounds of fuzz::useTree: large trees are only read, and one
  // input in eight goes through the copy and the serialized round trip.
  if (fuzz::isSmallEnoughToUse(*CascorEffectGetNativeObj(effect))) {
    KRBool value = KRFalse;
    CascorEffectGetBoolProperty(effect, kCascorCPropertyKey_IsPixelIndependent, &value);
    CascorEffectGetBoolProperty(effect, kCascorCPropertyKey_CanBeRepresentedAsClosure, &value);
    if (fuzz::isPickedForRoundTrip(data, size)) copySerializeAndReadAgain(effect);
  }
  CascorEffectRelease(effect);
  return 0;
}
