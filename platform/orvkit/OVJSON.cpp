/*
 * Hands the text to JSONReader unchanged and passes its result and its error straight back to the
 * caller.
 */
#include "platform/orvkit/OVJSON.h"

#include "platform/foundation/JSONReader.h"

namespace orvkit {

std::optional<foundation::Value> OVJSON::parseObjectFromStringError(std::string_view text,
                                                                    foundation::Ref<foundation::Error>* outError) {
  return foundation::JSONReader::parse(text, outError);
}

}  // namespace orvkit
