// Fuzz target: property lists (user defaults, effect descriptions), XML and
// binary, read into values and written back.
#include <cstdint>
#include <optional>
#include <string>

#include "FuzzSupport.h"
#include "platform/foundation/PropertyList.h"

using namespace foundation;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLogs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes = fuzz::bytesAsText(data, size);
  Ref<Error> error;
  PlistPtr xmlOnly = PropertyList::parse(bytes, false, &error);
  std::optional<Value> value = PropertyList::valueFromData(bytes, &error);
  if (!value) return 0;
  // What was read writes out and reads again.
  std::optional<std::string> xml = PropertyList::xmlFromValue(*value, &error);
  if (xml) {
    std::optional<Value> again = PropertyList::valueFromData(*xml, &error);
    (void)again;
  }
  return 0;
}
