// Fuzz target: colour text (parameter values in descriptions and documents)
// read by KRRGBAFromNSString; a colour written as text reads back.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "platform/orvkit/KRRGBAFromNSString.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLogs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(fuzz::bytesAsText(data, size));
  KRRGBAFromNSString(text);
  std::optional<KRRGBA> color = KRRGBAParseString(text);
  if (color && !KRRGBAParseString(NSStringFromKRRGBA(*color))) std::abort();
  return 0;
}
