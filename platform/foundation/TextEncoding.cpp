/*
 * Converts text between UTF-8 and UTF-16, checking each sequence as it goes. nextScalar is the
 * single decoder behind both validation and the UTF-16 conversion, and appendUTF8 is the encoder.
 * On failure the converters report the position and return nothing, so partial output never gets
 * out.
 */
#include "platform/foundation/TextEncoding.h"

#include "platform/foundation/Format.h"
#include "platform/foundation/PropertyList.h"

namespace foundation {

// The size of the value picks the length: U+20AC takes three bytes, E2 82 AC. Surrogates are not
// checked here, so callers must exclude them.
void TextEncoding::appendUTF8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Needs i < text.size(). On failure neither i nor out changes.
bool TextEncoding::nextScalar(std::string_view text, size_t& i, char32_t& out) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b = byte(i);
  int extra;
  char32_t c;
  if (b < 0x80) {
    out = b;
    ++i;
    return true;
  } else if (b >= 0xC2 && b <= 0xDF) {
    // 0xC0 and 0xC1 could only begin overlong forms, so two-byte leads start at 0xC2.
    extra = 1, c = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    extra = 2, c = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    extra = 3, c = b & 0x07;
  } else {
    return false;
  }
  // The last continuation byte sits at i + extra, so a sequence cut off by the end of the text
  // stops here before any read past it.
  if (i + extra >= text.size()) return false;
  for (int k = 1; k <= extra; ++k) {
    unsigned char cb = byte(i + k);
    if ((cb & 0xC0) != 0x80) return false;
    c = (c << 6) | (cb & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are malformed.
  static const char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
  // E0 80 80 decodes to 0, below the three-byte minimum 0x800, and ED A0 80 decodes to the
  // surrogate 0xD800; both are refused.
  if (c < kMinimum[extra] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return false;
  out = c;
  i += extra + 1;
  return true;
}

bool TextEncoding::isValidUTF8(std::string_view text) {
  size_t i = 0;
  char32_t c;
  while (i < text.size())
    if (!nextScalar(text, i, c)) return false;
  return true;
}

std::optional<std::string> TextEncoding::utf8FromUTF16(std::u16string_view units, Ref<Error>* outError) {
  std::string out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra increment then skips the low
      // half.
      u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      // Catches a low half on its own, and a high half at the end or before anything but a low
      // half.
      setError(outError, Error::create(kFoundationErrorDomain, kFileReadInvalidFileNameError,
                                       format("text has an unpaired surrogate at code unit %zu", i)));
      return std::nullopt;
    }
    appendUTF8(out, u);
  }
  return out;
}

std::optional<std::u16string> TextEncoding::utf16FromUTF8(std::string_view text, Ref<Error>* outError) {
  std::u16string out;
  size_t i = 0;
  while (i < text.size()) {
    char32_t c;
    size_t at = i;
    if (!nextScalar(text, i, c)) {
      setError(outError, Error::create(kFoundationErrorDomain, kFileReadInvalidFileNameError,
                                       format("text is not UTF-8 at byte %zu", at)));
      return std::nullopt;
    }
    if (c >= 0x10000) {
      // The reverse split: 0x1F600 less 0x10000 is 0xF600, giving D83D and DE00.
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      // Fits one unit, and cannot be a surrogate because nextScalar refuses those.
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

}  // namespace foundation
