// JSONWriter: a Value as JSON text, through nlohmann-json.
//
// Compact by default; the human-readable mode indents by two spaces, one item
// per line. Dictionaries keep their order. Values JSON cannot hold (data,
// dates, object references, infinite or NaN numbers, text that is not UTF-8)
// make the write fail with an Error naming the value.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace foundation {

class JSONWriter {
 public:
  void setHumanReadable(bool humanReadable) { humanReadable_ = humanReadable; }
  bool humanReadable() const { return humanReadable_; }

  std::optional<std::string> stringWithObject(const Value& value, Ref<Error>* outError) const;

 private:
  bool humanReadable_ = false;
};

}  // namespace foundation
