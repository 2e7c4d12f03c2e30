// Fuzz target: imported JavaScript text, split into its top-level assignments
// without running it. Every entry has its three keys, and a function body is a
// piece of the text.
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "platform/orvkit/OVJSTopLevelObjectParser.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLogs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = fuzz::bytesAsText(data, size);
  foundation::Ref<foundation::Error> error;
  auto entries = orvkit::OVJSTopLevelObjectParser::parseObjectBodiesFromStringError(text, &error);
  if (!entries) {
    if (!error) std::abort();
    return 0;
  }
  for (const foundation::Dictionary& entry : *entries) {
    const foundation::Value& body = entry[orvkit::kOVJSObjectBodyKey];
    if (!entry[orvkit::kOVJSObjectIdentifierKey].isString() || !body.isString() ||
        !entry[orvkit::kOVJSObjectTypeKey].isString())
      std::abort();
    if (entry[orvkit::kOVJSObjectTypeKey].string() == "Function" && text.find(body.string()) == std::string_view::npos)
      std::abort();
  }
  return 0;
}
