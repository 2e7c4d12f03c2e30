/*
 * Turns JSON text into a Value by recursive descent over a single cursor, pos_, which each parsing
 * method moves past what it has read. parse() checks the encoding of the whole text first, reads
 * one value and then demands that nothing but whitespace follows. parseValue() picks a method by
 * the first character, and objects and arrays call it again for their members with a growing
 * depth. Any mismatch goes to fail(), which throws; parse() is the one place that catches this and
 * turns it into an Error.
 */
#include "platform/foundation/JSONReader.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "platform/foundation/Format.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/TextEncoding.h"

namespace foundation {

namespace {
// Carries a message from any recursion depth up to parse(). The type is private to this file, and
// parse() catches no other, so exceptions such as a failed allocation pass through to the caller.
struct ParseFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};
}  // namespace

std::optional<Value> JSONReader::parse(std::string_view text, Ref<Error>* outError) {
  JSONReader reader(text);
  try {
    if (!TextEncoding::isValidUTF8(text)) throw ParseFailure("JSON text is not valid UTF-8");
    reader.skipSpace();
    Value v = reader.parseValue(0);
    reader.skipSpace();
    if (reader.pos_ != text.size()) reader.fail("end of text");
    return v;
  } catch (const ParseFailure& e) {
    setError(outError, Error::create(kFoundationErrorDomain, kPropertyListReadCorruptError, e.what()));
    return std::nullopt;
  }
}

// Line and column are worked out only here, by rescanning the text up to pos_, so successful
// parsing keeps no count. pos_ must therefore stand on the offending character when this is
// called. Columns count bytes: after a two-byte character the column has grown by two.
void JSONReader::fail(const std::string& what) const {
  size_t line = 1, column = 1;
  for (size_t i = 0; i < pos_ && i < text_.size(); ++i) {
    if (text_[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  std::string found = pos_ < text_.size() ? format("'%c'", text_[pos_]) : std::string("end of text");
  throw ParseFailure(format("JSON: expected %s but found %s at line %zu, column %zu", what.c_str(), found.c_str(),
                            line, column));
}

bool JSONReader::skipSpace() {
  bool crossedLine = false;
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    if (c == '\n' || c == '\r') {
      crossedLine = true;
    } else if (c != ' ' && c != '\t') {
      break;
    }
    ++pos_;
  }
  return crossedLine;
}

Value JSONReader::parseValue(int depth) {
  // The outermost value has depth 0 and a container hands its own depth to its members, so values
  // at depths 0 to 128 are read and one at 129 fails before the recursion goes further.
  if (depth > kMaximumDepth) fail("less deeply nested values");
  if (pos_ >= text_.size()) fail("a value");
  switch (text_[pos_]) {
    case '{': return parseObject(depth + 1);
    case '[': return parseArray(depth + 1);
    case '"': return Value(parseString());
    case 't': parseLiteral("true"); return Value(true);
    case 'f': parseLiteral("false"); return Value(false);
    case 'n': parseLiteral("null"); return Value();
    default:
      if (text_[pos_] == '-' || (text_[pos_] >= '0' && text_[pos_] <= '9')) return parseNumber();
      fail("a value");
  }
}

Value JSONReader::parseObject(int depth) {
  ++pos_;  // '{'
  Dictionary dict;
  skipSpace();
  if (pos_ < text_.size() && text_[pos_] == '}') {
    ++pos_;
    return Value(std::move(dict));
  }
  for (;;) {
    // Also reached after a comma, so a trailing comma as in {"a":1,} fails here with "a string
    // key".
    if (pos_ >= text_.size() || text_[pos_] != '"') fail("a string key");
    std::string key = parseString();
    skipSpace();
    if (pos_ >= text_.size() || text_[pos_] != ':') fail("':'");
    ++pos_;
    skipSpace();
    dict.set(key, parseValue(depth));
    skipSpace();
    if (pos_ < text_.size() && text_[pos_] == ',') {
      ++pos_;
      skipSpace();
      continue;
    }
    if (pos_ < text_.size() && text_[pos_] == '}') {
      ++pos_;
      return Value(std::move(dict));
    }
    fail("',' or '}'");
  }
}

Value JSONReader::parseArray(int depth) {
  ++pos_;  // '['
  Array items;
  skipSpace();
  if (pos_ < text_.size() && text_[pos_] == ']') {
    ++pos_;
    return Value(std::move(items));
  }
  for (;;) {
    items.push_back(parseValue(depth));
    // The line break has to be noted before the comma test: "[1", newline, "2]" gives two items,
    // while "[1 2]" fails because no line was crossed. A comma must still be followed by an item,
    // so "[1,]" fails in parseValue().
    bool crossedLine = skipSpace();
    if (pos_ < text_.size() && text_[pos_] == ',') {
      ++pos_;
      skipSpace();
      continue;
    }
    if (pos_ < text_.size() && text_[pos_] == ']') {
      ++pos_;
      return Value(std::move(items));
    }
    // Items on lines of their own need no comma.
    if (crossedLine && pos_ < text_.size()) continue;
    fail("',' or ']'");
  }
}

// Reads exactly four digits in either case and leaves pos_ behind them; "00e9" gives 0xE9. The
// length is checked up front, so the loop can index without a test of its own.
uint32_t JSONReader::parseHex4() {
  if (pos_ + 4 > text_.size()) fail("four hex digits");
  uint32_t v = 0;
  for (int k = 0; k < 4; ++k) {
    char c = text_[pos_];
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) fail("a hex digit");
    v = v * 16 + uint32_t(d);
    ++pos_;
  }
  return v;
}

std::string JSONReader::parseString() {
  ++pos_;  // '"'
  std::string out;
  for (;;) {
    if (pos_ >= text_.size()) fail("'\"'");
    char c = text_[pos_];
    if (c == '"') {
      ++pos_;
      return out;
    }
    // Raw control characters, line breaks included, are refused inside strings and must be written
    // as escapes. The cast keeps bytes of multi-byte characters, which may be negative as char,
    // from being taken for control characters.
    if (static_cast<unsigned char>(c) < 0x20) fail("an escaped control character");
    if (c != '\\') {
      out += c;
      ++pos_;
      continue;
    }
    ++pos_;
    if (pos_ >= text_.size()) fail("an escape");
    char e = text_[pos_++];
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        uint32_t u = parseHex4();
        // Characters above U+FFFF come as two escapes, a high surrogate and then a low one, each
        // giving ten bits. For D83D and DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        // Half a pair has no UTF-8 form, so it is an error.
        if (u >= 0xD800 && u <= 0xDBFF) {
          if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') fail("a low surrogate");
          pos_ += 2;
          uint32_t low = parseHex4();
          if (low < 0xDC00 || low > 0xDFFF) fail("a low surrogate");
          u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
          fail("a high surrogate before a low one");
        }
        TextEncoding::appendUTF8(out, u);
        break;
      }
      // The escape letter was already consumed; stepping back makes the message point at it.
      default: --pos_; fail("a valid escape");
    }
  }
}

Value JSONReader::parseNumber() {
  size_t start = pos_;
  auto digits = [&] {
    size_t from = pos_;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    return pos_ - from;
  };
  if (text_[pos_] == '-') ++pos_;
  // A leading zero stands alone, so in "01" the number ends after the 0 and the caller fails on
  // the 1.
  if (pos_ < text_.size() && text_[pos_] == '0') {
    ++pos_;
  } else if (digits() == 0) {
    fail("a digit");
  }
  bool integral = true;
  if (pos_ < text_.size() && text_[pos_] == '.') {
    ++pos_;
    integral = false;
    if (digits() == 0) fail("a digit after '.'");
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    integral = false;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (digits() == 0) fail("a digit in the exponent");
  }
  const char* begin = text_.data() + start;
  const char* end = text_.data() + pos_;
  // An integer that does not fit 64 bits falls through to the floating-point path:
  // 9223372036854775807 stays an Integer, 9223372036854775808 becomes a Real.
  if (integral) {
    int64_t i = 0;
    auto r = std::from_chars(begin, end, i);
    if (r.ec == std::errc() && r.ptr == end) return Value(i);
  }
  // Underflow reads as zero; overflow is an error (JSON has no infinity).
  double d = parseDouble(std::string(begin, end).c_str());
  // Moving back to the start makes the error report where the number begins instead of where it
  // ends.
  if (std::isinf(d)) {
    pos_ = start;
    fail("a number in range");
  }
  return Value(d);
}

void JSONReader::parseLiteral(const char* word) {
  std::string_view w(word);
  if (text_.substr(pos_, w.size()) != w) fail(format("'%s'", word));
  pos_ += w.size();
}

}  // namespace foundation
