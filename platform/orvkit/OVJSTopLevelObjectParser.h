// OVJSTopLevelObjectParser: the top-level assignments of a script text, found
// without running it.
//
// Each statement `name = value;` (also `this.name = ...` and `var name = ...`)
// at bracket depth 0 gives one entry: the identifier as written (with a
// leading "this."), the body and the type word. The body of a function is the
// text between its braces exactly as written, less the one line break that an
// export puts after "{" and the one before "}"; a string's body is its text
// without quotes (escapes decoded); other values give their text as written.
// The scanner knows strings, comments, regex literals and brackets, so braces
// and ";" inside them do not count. Other top-level statements are skipped.
// Unbalanced brackets, unterminated strings, comments and regex literals are
// errors naming the line (from 1). Used on outside input (imported text).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace orvkit {

extern const char* const kOVJSObjectIdentifierKey;  // "identifier"
extern const char* const kOVJSObjectBodyKey;        // "body"
extern const char* const kOVJSObjectTypeKey;        // "type": "Function", "String", "Number", "Object", "Array", "Other"

class OVJSTopLevelObjectParser {
 public:
  // One dictionary per assignment, in text order; none with `outError` set on malformed text.
  static std::optional<std::vector<foundation::Dictionary>> parseObjectBodiesFromStringError(
      std::string_view text, foundation::Ref<foundation::Error>* outError);
};

}  // namespace orvkit
