// TextEncoding: conversions between UTF-16 code units and UTF-8 text.
//
// The exported C interface hands paths over as UTF-16 code units; everything
// inside is UTF-8. An unpaired surrogate (or, the other way, a malformed UTF-8
// sequence) is an error, never silently replaced: a path that changes on the
// way in would name another file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"

namespace foundation {

class TextEncoding {
 public:
  static std::optional<std::string> utf8FromUTF16(std::u16string_view units, Ref<Error>* outError);
  static std::optional<std::u16string> utf16FromUTF8(std::string_view text, Ref<Error>* outError);
  static bool isValidUTF8(std::string_view text);
  // Appends the UTF-8 form of a Unicode scalar value (not a surrogate).
  static void appendUTF8(std::string& out, char32_t codePoint);

 private:
  // Decodes one scalar value at `i`, advancing it; false for malformed input.
  static bool nextScalar(std::string_view text, size_t& i, char32_t& out);
};

}  // namespace foundation
