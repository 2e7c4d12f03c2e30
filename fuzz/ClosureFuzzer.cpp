// Fuzz target: the CPU closure interpreter given arbitrary program text, run
// with host values set.
#include <cstdint>

#include "FuzzSupport.h"
#include "platform/kiron/KRFPClosure.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLogs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  KRError err{};
  KRFPClosureRef closure = KRFPClosureCreateWithStringAndError(reinterpret_cast<const char*>(data), size, &err);
  // Comes before the null test so that the error of a rejected program is cleared too.
  KRErrorClear(&err);
  if (!closure) return 0;
  KRFPClosureContextRef context = KRFPClosureContextCreate();
  // The values differ by slot, from 0.125 in slot 1 to 1.0 in slot 8.
  for (int32_t slot = 1; slot <= 8; ++slot) KRFPClosureContextSetSlider(context, slot, 0.125 * slot);
  for (int32_t slot = 1; slot <= 4; ++slot) KRFPClosureContextSetColorPicker(context, slot, KRRGBA{0.5, 0.25, 1, 0.75});
  KRRGBA color{};
  KRFPClosureExecuteWithContext(closure, &color, context, 0);
  // The same closure runs again with no context, which covers programs that ask for host values
  // when none are set.
  KRFPClosureExecuteWithContext(closure, &color, nullptr, 0);
  KRFPClosureContextDestroy(context);
  KRFPClosureDestroy(closure);
  return 0;
}
