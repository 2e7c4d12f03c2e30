// Fuzz target: look-up-table text files, parsed into floats.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "nodes/buffered/FluxelLUTParser.h"
#include "platform/kiron/KRRef.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLogs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FluxelLUTParser parser;
  float* lut = nullptr;
  uint64_t count = 0;
  int64_t perRow = 0;
  foundation::Ref<foundation::Error> error;
  if (!parser.parseString(fuzz::bytesAsText(data, size), &lut, &count, &perRow, &error)) return 0;
  // A table is whole rows of finite values.
  if (perRow < 1 || perRow > FluxelLUTParser::kMaximumRowLength || count % uint64_t(perRow) != 0) std::abort();
  for (uint64_t i = 0; i < count; ++i)
    if (!std::isfinite(lut[i])) std::abort();
  kr_free(lut);
  return 0;
}
