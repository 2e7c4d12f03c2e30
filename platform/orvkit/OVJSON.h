// OVJSON: JSON text as scripts and interface definitions write it.
//
// foundation::JSONReader underneath: array items may also be separated by
// line breaks alone.
#pragma once

#include <optional>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace orvkit {

class OVJSON {
 public:
  static std::optional<foundation::Value> parseObjectFromStringError(std::string_view text,
                                                                     foundation::Ref<foundation::Error>* outError);
};

}  // namespace orvkit
