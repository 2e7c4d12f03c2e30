// KRMapConversion: imaging-layer maps to dictionaries and back, entries
// unchanged (keys, order and values).
#pragma once

#include "platform/foundation/Value.h"
#include "platform/kiron/KRMap.h"

// A new map (the caller destroys it) holding the dictionary's entries.
KRMapRef KRMapCreateFromNSDictionary(const foundation::Dictionary& dictionary);
// The map's entries; an empty dictionary for an invalid map.
foundation::Dictionary NSDictionaryFromKRMap(KRMapRef map);
