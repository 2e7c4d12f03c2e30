// Error: the result of a whole operation that failed.
//
// A domain ("CascorErrorDomain" for the engine's own), a numeric code and a user
// info dictionary whose localized-description key holds the message. Operations
// hand errors back through an out-parameter (`Ref<Error>* outError`), which may
// be null when the caller does not care.
#pragma once

#include <cstdint>
#include <string>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

namespace foundation {

extern const char* const kCascorErrorDomain;           // "CascorErrorDomain"
extern const char* const kLocalizedDescriptionKey;     // "NSLocalizedDescription"

class Error : public Object {
 public:
  Error(std::string domain, int64_t code, Dictionary userInfo);

  static Ref<Error> create(std::string domain, int64_t code, const std::string& message);
  // An error in the engine's own domain.
  static Ref<Error> cascor(int64_t code, const std::string& message);

  const std::string& domain() const { return domain_; }
  int64_t code() const { return code_; }
  const Dictionary& userInfo() const { return userInfo_; }
  // The message under the localized-description key, or a generic text.
  std::string localizedDescription() const;

  std::string description() const override;

 private:
  std::string domain_;
  int64_t code_;
  Dictionary userInfo_;
};

// Stores `error` in `*outError` when the caller asked for it.
inline void setError(Ref<Error>* outError, Ref<Error> error) {
  if (outError) *outError = std::move(error);
}

}  // namespace foundation
