// Fuzz target: effect descriptions as hosts hand them over the C interface:
// JSON text through KRMapCreateFromJSON, then CascorEffectCreateFromProperties.
// An effect that is made is serialized.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "cascor/CascorC.h"
#include "cascor/CascorNodeClasses.h"
#include "platform/kiron/KRMap.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLogs();
  CascorRegisterNodeClasses();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);  // NUL-terminated for the C call
  KRMapRef map = KRMapCreateFromJSON(text.c_str());
  if (!map) return 0;
  KRError err{};
  CascorEffectRef effect = CascorEffectCreateFromProperties(map, &err);
  KRMapDestroy(map);
  KRErrorClear(&err);
  if (!effect) return 0;
  void* bytes = nullptr;
  uint64_t length = 0;
  if (!CascorEffectSerialize(effect, &bytes, &length, &err)) std::abort();
  kr_free(bytes);
  KRErrorClear(&err);
  CascorEffectRelease(effect);
  return 0;
}
