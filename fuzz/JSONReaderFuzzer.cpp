// Fuzz target: JSON texts (effect descriptions, script interface
// definitions). What reads also writes, and the written text reads again.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "FuzzSupport.h"
#include "platform/foundation/JSONReader.h"
#include "platform/foundation/JSONWriter.h"

using namespace foundation;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLogs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Ref<Error> error;
  std::optional<Value> value = JSONReader::parse(fuzz::bytesAsText(data, size), &error);
  if (!value) return 0;
  JSONWriter writer;
  writer.setHumanReadable(size % 2 == 0);
  std::optional<std::string> text = writer.stringWithObject(*value, &error);
  // Everything the reader answers is JSON-writable, and reads back.
  if (!text || !JSONReader::parse(*text, &error)) std::abort();
  return 0;
}
