// Filling and clearing error records.
#include "platform/kiron/KRError.h"

#include <cstring>

#include "platform/kiron/KRRef.h"

extern "C" {

void KRErrorSet(KRError* err, int32_t code, const char* location, const char* description) {
  if (!err) return;
  // Old texts are overwritten, not freed, because the record's content is never read; call
  // KRErrorClear before reusing a filled one.
  std::memset(err, 0, sizeof(*err));
  err->code = code;
  err->location = kr_strdup(location ? location : "");
  err->description = kr_strdup(description ? description : "");
}

void KRErrorClear(KRError* err) {
  if (!err) return;
  kr_free(err->location);
  kr_free(err->description);
  // Zeroing after the frees leaves no dangling text pointers behind.
  std::memset(err, 0, sizeof(*err));
}

}  // extern "C"
