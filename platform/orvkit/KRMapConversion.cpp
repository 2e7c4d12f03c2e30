// Map and dictionary conversion.
#include "platform/orvkit/KRMapConversion.h"

#include "platform/foundation/Log.h"
#include "platform/kiron/KRMapDictionary.h"

// A std::exception from the conversion ends here as a log line and a null map, so callers test the
// result instead of catching.
KRMapRef KRMapCreateFromNSDictionary(const foundation::Dictionary& dictionary) {
  try {
    return kiron::mapCreateWithDictionary(dictionary);
  } catch (const std::exception& e) {
    foundation::logMessage("** KRMapCreateFromNSDictionary: %s", e.what());
    return nullptr;
  }
}

foundation::Dictionary NSDictionaryFromKRMap(KRMapRef map) {
  const foundation::Dictionary* d = kiron::mapDictionary(map);
  // A null dictionary pointer marks an invalid map.
  return d ? *d : foundation::Dictionary();
}
