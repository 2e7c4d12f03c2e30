// UTF-16 to UTF-8.
#include "platform/kiron/UTF16Text.h"

#include "platform/kiron/ErrorReporting.h"

namespace kiron {

std::string utf8FromUTF16(const KRUTF16String& text) {
  require(text.length == 0 || text.chars != nullptr, "text buffer has no code units");
  std::string out;
  out.reserve(text.length);
  for (uint64_t i = 0; i < text.length; ++i) {
    uint32_t c = text.chars[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      // The length test comes first, so a high surrogate at the end never reads past the buffer.
      require(i + 1 < text.length && text.chars[i + 1] >= 0xDC00 && text.chars[i + 1] <= 0xDFFF,
              "unpaired surrogate in text");
      // Takes the low half as well, so the loop moves on two units. D83D DE00 gives 0x10000 +
      // 0xF400 + 0x200 = 0x1F600, written below as F0 9F 98 80.
      c = 0x10000 + ((c - 0xD800) << 10) + (text.chars[++i] - 0xDC00);
    } else {
      require(!(c >= 0xDC00 && c <= 0xDFFF), "unpaired surrogate in text");
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      // For example, 0xE9 becomes C3 A9: the top bits go in the lead byte, the low six in the
      // next.
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace kiron
