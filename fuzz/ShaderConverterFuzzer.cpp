// Fuzz target: the Direct3D converter given arbitrary program text. The first
// byte picks the shader class and the colour-picker use counts.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "platform/kiron/KRMap.h"
#include "platform/kiron/KRPool.h"
#include "platform/kiron/KRShaderConverter.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLogs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* const kClasses[] = {"ps_2_0", "ps_2_a", "ps_3_0", "ps_1_1"};
  const char* shaderClass = kClasses[data[0] & 3];
  int8_t counts[5] = {0, 0, 0, 0, 0};
  for (int slot = 1; slot <= 4; ++slot) counts[slot] = (data[0] >> (slot + 1)) & 1;
  // The interface takes C text: it ends at the first NUL.
  std::string text(fuzz::bytesAsText(data + 1, size - 1));
  text = text.c_str();

  KRPoolRef pool = KRPoolCreateForThread();
  KRMapRef map = nullptr;
  KRD3DConversionOptions options{1, counts, 5, 0, 0, &map};
  char* out = nullptr;
  KRError err{};
  if (KRConvertShaderString_OpenGLARBfp_to_D3DPS_(text.c_str(), shaderClass, &out, &options, &err)) kr_free(out);
  KRErrorClear(&err);
  KRPoolRelease(pool);
  return 0;
}
