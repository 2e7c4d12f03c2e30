// KRMapDictionary: the C++ face of KRMap, the dictionary behind a map.
// Internal to the library; hosts see only the C functions of KRMap.h.
#pragma once

#include "platform/foundation/Value.h"
#include "platform/kiron/KRMap.h"

namespace kiron {
// The dictionary behind a map (null for an invalid map). Owned by the map.
foundation::Dictionary* mapDictionary(KRMapRef map);
// A new map (count 1) holding a copy of `entries`.
KRMapRef mapCreateWithDictionary(const foundation::Dictionary& entries);
}  // namespace kiron
