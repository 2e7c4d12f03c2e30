// Fuzz target: curve-list dictionaries (shapes files, archived curves), read
// from JSON, sampled, and written back.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FuzzSupport.h"
#include "platform/foundation/JSONReader.h"
#include "platform/orvkit/OVCurveList.h"

using namespace foundation;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLogs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Ref<Error> error;
  std::optional<Value> value = JSONReader::parse(fuzz::bytesAsText(data, size), &error);
  if (!value || !value->isDictionary()) return 0;
  Ref<orvkit::OVCurveList> list = orvkit::OVCurveList::initWithPlistDictionary(value->dictionary());
  if (!list) return 0;
  std::vector<double> y(64);
  list->plotCurveIntoArray(y.data(), y.size(), -0.5, 1.5);
  std::vector<double> v(4 * 256);
  size_t count = 0;
  list->getXYZWVertices(v.data(), 256, 8, &count);
  Ref<orvkit::OVCurveList> again = orvkit::OVCurveList::initWithPlistDictionary(list->plistRepresentation());
  if (!again || !(*again == *list)) std::abort();  // the written form reads back the same
  return 0;
}
