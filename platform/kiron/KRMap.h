// KRMap: a string-keyed map of property-list values (numbers, texts, data,
// booleans, dates, arrays, maps), insertion-ordered.
//
// A reference object; KRMapDestroy drops the caller's reference. The C face
// reads and writes scalar entries; C++ code reaches the whole dictionary
// (kiron::mapDictionary, KRMapDictionary.h) and the application layer converts maps to and from
// dictionaries (KRMapCreateFromNSDictionary / NSDictionaryFromKRMap).
#pragma once

#include "platform/kiron/KRRef.h"
#include "platform/kiron/KRTypes.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)  // the library's exported interface

KRMapRef KRMapCreateMutable(void);
KRMapRef KRMapRetain(KRMapRef map);
void KRMapDestroy(KRMapRef map);

int32_t KRMapGetCount(KRMapRef map);
KRBool KRMapContainsKey(KRMapRef map, const char *key);
KRSuccess KRMapRemoveKey(KRMapRef map, const char *key);
KRSuccess KRMapSetDouble(KRMapRef map, const char *key, double value);
KRSuccess KRMapSetInteger(KRMapRef map, const char *key, int64_t value);
KRSuccess KRMapSetBool(KRMapRef map, const char *key, KRBool value);
KRSuccess KRMapSetString(KRMapRef map, const char *key, const char *utf8);
// False (out untouched) when the key is absent or not a number.
KRBool KRMapGetDouble(KRMapRef map, const char *key, double *outValue);
// The text under the key, valid until the map changes; NULL when absent or not text.
const char *KRMapGetString(KRMapRef map, const char *key);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif
