/*
 * Packs a domain, a code and a message into an error object and renders it as text. The message is
 * kept only in the user info dictionary, so localizedDescription() looks it up there and
 * description() builds on that result.
 */
#include "platform/foundation/Error.h"

#include "platform/foundation/Format.h"

namespace foundation {

const char* const kCascorErrorDomain = "CascorErrorDomain";
const char* const kLocalizedDescriptionKey = "NSLocalizedDescription";

Error::Error(std::string domain, int64_t code, Dictionary userInfo)
    : domain_(std::move(domain)), code_(code), userInfo_(std::move(userInfo)) {}

Ref<Error> Error::create(std::string domain, int64_t code, const std::string& message) {
  Dictionary info;
  info.set(kLocalizedDescriptionKey, message);
  return make<Error>(std::move(domain), code, std::move(info));
}

Ref<Error> Error::cascor(int64_t code, const std::string& message) { return create(kCascorErrorDomain, code, message); }

std::string Error::localizedDescription() const {
  if (const std::string* s = userInfo_[kLocalizedDescriptionKey].asString()) return *s;
  // Without a stored message, code 5 in the engine's domain ends in "(CascorErrorDomain error
  // 5.)". The cast makes the argument match %lld where int64_t is a plain long.
  return format("The operation couldn't be completed. (%s error %lld.)", domain_.c_str(),
                static_cast<long long>(code_));
}

std::string Error::description() const {
  return format("Error Domain=%s Code=%lld \"%s\"", domain_.c_str(), static_cast<long long>(code_),
                localizedDescription().c_str());
}

}  // namespace foundation
