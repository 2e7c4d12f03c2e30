// Maps of property-list values.
#include "platform/kiron/KRMapDictionary.h"

#include "platform/kiron/Handles.h"

using namespace kiron;

namespace kiron {

// The entry functions below reach the dictionary through this check, so a NULL result is how they
// notice an invalid map. The pointer is borrowed from the map.
foundation::Dictionary* mapDictionary(KRMapRef map) {
  _KRMap* h = handleCast<_KRMap>(map);
  return h ? h->impl : nullptr;
}

KRMapRef mapCreateWithDictionary(const foundation::Dictionary& entries) {
  // The map owns a copy of the entries, so adding or removing keys in the caller's dictionary
  // later does not affect it.
  return makeHandle<_KRMap>(new foundation::Dictionary(entries));
}

}  // namespace kiron

namespace {

// Shared path of the setters. The value is built only once map and key have passed, and inside
// `guarded`, so a failure while building it gives KRFalse.
template <class Body>
KRSuccess setEntry(const char* function, KRMapRef map, const char* key, Body&& makeValue) {
  return guarded<KRSuccess>(function, nullptr, KRFalse, [&] {
    foundation::Dictionary* d = mapDictionary(map);
    if (!d || !key) return KRFalse;
    d->set(key, makeValue());
    return KRTrue;
  });
}

}  // namespace

extern "C" {

KRMapRef KRMapCreateMutable(void) {
  return guarded<KRMapRef>("KRMapCreateMutable", nullptr, nullptr,
                           [] { return mapCreateWithDictionary(foundation::Dictionary()); });
}

KRMapRef KRMapRetain(KRMapRef map) { return static_cast<KRMapRef>(retainHandle<_KRMap>(map)); }

// Drops one reference; each KRMapRetain needs its own matching call.
void KRMapDestroy(KRMapRef map) {
  guardedVoid("KRMapDestroy", nullptr, [&] { releaseHandle<_KRMap>(map); });
}

int32_t KRMapGetCount(KRMapRef map) {
  foundation::Dictionary* d = mapDictionary(map);
  // An invalid map counts as 0, like an empty one.
  return d ? int32_t(d->size()) : 0;
}

KRBool KRMapContainsKey(KRMapRef map, const char* key) {
  foundation::Dictionary* d = mapDictionary(map);
  return d && key && d->contains(key) ? KRTrue : KRFalse;
}

KRSuccess KRMapRemoveKey(KRMapRef map, const char* key) {
  foundation::Dictionary* d = mapDictionary(map);
  return d && key && d->remove(key) ? KRTrue : KRFalse;
}

KRSuccess KRMapSetDouble(KRMapRef map, const char* key, double value) {
  return setEntry("KRMapSetDouble", map, key, [&] { return foundation::Value(value); });
}

KRSuccess KRMapSetInteger(KRMapRef map, const char* key, int64_t value) {
  // The cast names one exact integer type for the Value constructor, because int64_t is long on
  // some platforms and long long on others.
  return setEntry("KRMapSetInteger", map, key, [&] { return foundation::Value(static_cast<long long>(value)); });
}

KRSuccess KRMapSetBool(KRMapRef map, const char* key, KRBool value) {
  // Any nonzero KRBool is stored as true, so 2 and 1 give the same entry.
  return setEntry("KRMapSetBool", map, key, [&] { return foundation::Value(value != 0); });
}

KRSuccess KRMapSetString(KRMapRef map, const char* key, const char* utf8) {
  // Checked up front because building a std::string from a null pointer is undefined behaviour.
  if (!utf8) return KRFalse;
  // The text is copied into a string, so the caller may free its buffer after the call.
  return setEntry("KRMapSetString", map, key, [&] { return foundation::Value(std::string(utf8)); });
}

KRBool KRMapGetDouble(KRMapRef map, const char* key, double* outValue) {
  foundation::Dictionary* d = mapDictionary(map);
  const foundation::Value* v = d && key ? d->find(key) : nullptr;
  if (!v || !v->isNumber()) return KRFalse;
  // `outValue` may be NULL, which makes the call a plain test for a numeric entry.
  if (outValue) *outValue = v->doubleValue();
  return KRTrue;
}

const char* KRMapGetString(KRMapRef map, const char* key) {
  foundation::Dictionary* d = mapDictionary(map);
  const foundation::Value* v = d && key ? d->find(key) : nullptr;
  const std::string* s = v ? v->asString() : nullptr;
  // Points into the string held by the map, so the caller must not free it and should copy it
  // before changing the map.
  return s ? s->c_str() : nullptr;
}

}  // extern "C"
