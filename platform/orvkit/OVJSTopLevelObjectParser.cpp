/*
 * Walks the text once with a single position, pos_, and collects one dictionary per top-level
 * assignment. The loop in parse() reads a name, and when a single "=" follows, readValue() takes
 * the value and picks its type word; skipRestOfStatement() then moves to the next statement. The
 * skip methods step over strings, comments, regex literals and bracket groups as units, calling
 * each other for nested ones. Malformed text throws ParseFailure, which the public function turns
 * into an error with a line number.
 */
#include "platform/orvkit/OVJSTopLevelObjectParser.h"

#include <cctype>
#include <stdexcept>

#include "platform/foundation/Format.h"
#include "platform/foundation/TextEncoding.h"

namespace orvkit {

const char* const kOVJSObjectIdentifierKey = "identifier";
const char* const kOVJSObjectBodyKey = "body";
const char* const kOVJSObjectTypeKey = "type";

namespace {

// Bounds the recursion between skipGroup() and skipElement(), so deeply nested input gives an
// error and does not exhaust the stack.
constexpr int kMaximumNesting = 1000;

struct ParseFailure {
  std::string what;
  // Offset into the text; it becomes a line number only when the error is reported.
  size_t at;
};

// The cast is needed because bytes above 127 may be negative as char, and isalpha is undefined for
// those.
bool isIdentifierStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }
bool isIdentifierPart(char c) { return isIdentifierStart(c) || std::isdigit(static_cast<unsigned char>(c)); }

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  std::vector<foundation::Dictionary> parse() {
    std::vector<foundation::Dictionary> entries;
    // The comma expression skips space first and tests for the end afterwards, so trailing blanks
    // or comments do not start another statement.
    while (skipSpaceAndComments(), pos_ < text_.size()) {
      size_t statementStart = pos_;
      std::string identifier = readIdentifierPath();
      // The keyword is dropped and the name after it is read, so "var a = 1" gives the identifier
      // "a".
      if (identifier == "var") {
        skipSpaceAndComments();
        identifier = readIdentifierPath();
      }
      skipSpaceAndComments();
      // The second test keeps a comparison such as "a == b" from being read as an assignment.
      if (!identifier.empty() && peek() == '=' && peek(1) != '=') {
        ++pos_;
        skipSpaceAndComments();
        entries.push_back(readValue(identifier));
      } else if (pos_ == statementStart) {
        skipToken();
      }
      // Also runs after a value was read, to pass its ";" and whatever follows a function body on
      // the same line.
      skipRestOfStatement();
    }
    return entries;
  }

  // Counts the line breaks before the offset. In "a=1;\nb=(" the open bracket is at offset 7 with
  // one break before it, so the answer is 2.
  size_t lineOf(size_t at) const {
    size_t line = 1;
    for (size_t i = 0; i < at && i < text_.size(); ++i)
      if (text_[i] == '\n') ++line;
    return line;
  }

 private:
  // Past the end this gives a zero character, so callers can look ahead without checking the
  // length.
  char peek(size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }

  [[noreturn]] void fail(const std::string& what, size_t at) const { throw ParseFailure{what, at}; }

  void skipSpaceAndComments() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (std::isspace(static_cast<unsigned char>(c))) {
        ++pos_;
      } else if (c == '/' && peek(1) == '/') {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else if (c == '/' && peek(1) == '*') {
        size_t end = text_.find("*/", pos_ + 2);
        if (end == std::string_view::npos) fail("unterminated comment", pos_);
        pos_ = end + 2;
      } else {
        return;
      }
    }
  }

  // Reads names joined by dots, such as "this.name". A dot is taken only if a name starts right
  // after it; the result is empty and pos_ stays put if no name starts here.
  std::string readIdentifierPath() {
    size_t start = pos_;
    while (isIdentifierStart(peek())) {
      while (isIdentifierPart(peek())) ++pos_;
      if (peek() == '.' && isIdentifierStart(peek(1)))
        ++pos_;
      else
        break;
    }
    return std::string(text_.substr(start, pos_ - start));
  }

  // Past a string literal starting at pos_ (its quote).
  void skipString() {
    size_t start = pos_;
    char quote = text_[pos_++];
    while (pos_ < text_.size()) {
      char c = text_[pos_++];
      if (c == '\\') {
        // The escaped character is jumped over, so neither an escaped quote nor an escaped line
        // break ends the string. If this runs past the end, the loop stops and the string counts
        // as unterminated.
        ++pos_;
      } else if (c == quote) {
        return;
      } else if (c == '\n' && quote != '`') {
        fail("unterminated string", start);
      }
    }
    fail("unterminated string", start);
  }

  void skipRegex() {
    size_t start = pos_++;
    // Inside square brackets a "/" is an ordinary character: "/[/]/g" ends at its third slash, not
    // at the second.
    bool inClass = false;
    while (pos_ < text_.size()) {
      char c = text_[pos_++];
      if (c == '\\') {
        ++pos_;
      } else if (c == '\n') {
        fail("unterminated regular expression", start);
      } else if (c == '[') {
        inClass = true;
      } else if (c == ']') {
        inClass = false;
      } else if (c == '/' && !inClass) {
        while (isIdentifierPart(peek())) ++pos_;  // flags
        return;
      }
    }
    fail("unterminated regular expression", start);
  }

  // A "/" starts a regex literal unless it follows a value (an identifier,
  // a number, a closing bracket or quote), keywords that take an expression aside.
  bool slashStartsRegex() const {
    // Looks backwards from the slash over blanks without moving pos_.
    size_t i = pos_;
    while (i > 0 && std::isspace(static_cast<unsigned char>(text_[i - 1]))) --i;
    if (i == 0) return true;
    char before = text_[i - 1];
    if (before == ')' || before == ']' || before == '}' || before == '"' || before == '\'') return false;
    if (isIdentifierPart(before)) {
      size_t end = i;
      while (i > 0 && isIdentifierPart(text_[i - 1])) --i;
      // The whole word before the slash decides: "return /x/" holds a regex, while "total / 2" is
      // a division.
      std::string_view word = text_.substr(i, end - i);
      for (const char* keyword : {"return", "typeof", "case", "do", "else", "in", "instanceof", "new", "delete",
                                  "void", "throw"})
        if (word == keyword) return true;
      return false;
    }
    return true;
  }

  // Skips one token that is not a bracket, string, regex or comment.
  void skipToken() {
    if (isIdentifierPart(peek())) {
      while (isIdentifierPart(peek())) ++pos_;
    } else {
      ++pos_;
    }
  }

  // Past the bracket group opening at pos_.
  void skipGroup(int nesting = 0) {
    // A nesting of 1000 still passes and 1001 fails.
    if (nesting > kMaximumNesting) fail("brackets nested too deeply", pos_);
    size_t start = pos_;
    char open = text_[pos_++];
    char close = open == '{' ? '}' : open == '(' ? ')' : ']';
    while (true) {
      skipSpaceAndComments();
      if (pos_ >= text_.size()) fail(std::string("unbalanced '") + open + "'", start);
      char c = text_[pos_];
      if (c == close) {
        ++pos_;
        return;
      }
      // A closing bracket of the wrong kind, as in "(]", fails at the opening bracket, so the
      // error names the line where the group began.
      if (c == '}' || c == ')' || c == ']') fail(std::string("unbalanced '") + open + "'", start);
      skipElement(nesting);
    }
  }

  void skipElement(int nesting) {
    char c = peek();
    if (c == '{' || c == '(' || c == '[')
      skipGroup(nesting + 1);
    else if (c == '"' || c == '\'' || c == '`')
      skipString();
    else if (c == '/' && slashStartsRegex())
      skipRegex();
    else
      skipToken();
  }

  // To the end of the statement: a ";" or a line break at depth 0.
  void skipRestOfStatement() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == ';') {
        ++pos_;
        return;
      }
      // The line break is left in place; the loop in parse() skips it as space.
      if (c == '\n') return;
      if (c == '/' && (peek(1) == '/' || peek(1) == '*')) {
        size_t before = pos_;
        skipSpaceAndComments();
        // A comment that holds or is followed by a line break ends the statement as a bare line
        // break would.
        if (text_.substr(before, pos_ - before).find('\n') != std::string_view::npos) return;
        continue;
      }
      if (std::isspace(static_cast<unsigned char>(c))) {
        ++pos_;
        continue;
      }
      if (c == '}' || c == ')' || c == ']') fail(std::string("unexpected '") + c + "'", pos_);
      skipElement(0);
    }
  }

  // A value up to the end of its expression (before ";" or a line break at depth 0).
  size_t skipExpression() {
    // Moves only after an element, so blanks before the ";" or the line break stay out of the
    // value. For "5  // note" the body is "5".
    size_t end = pos_;
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == ';' || c == '\n') break;
      if (c == '/' && (peek(1) == '/' || peek(1) == '*')) break;
      if (std::isspace(static_cast<unsigned char>(c))) {
        ++pos_;
        continue;
      }
      if (c == '}' || c == ')' || c == ']') fail(std::string("unexpected '") + c + "'", pos_);
      skipElement(0);
      end = pos_;
    }
    return end;
  }

  std::string decodeString(size_t start, size_t end) const {
    std::string out;
    // Runs between the quotes: start is the opening quote and end lies one past the closing one.
    for (size_t i = start + 1; i + 1 < end; ++i) {
      char c = text_[i];
      if (c != '\\') {
        out += c;
        continue;
      }
      char e = text_[++i];
      switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'v': out += '\v'; break;
        case '0': out += '\0'; break;
        case '\n': break;  // line continuation
        case 'u':
        case 'x': {
          size_t digits = e == 'u' ? 4 : 2;
          if (i + digits < end) {
            std::string hex(text_.substr(i + 1, digits));
            char* stop = nullptr;
            unsigned long code = std::strtoul(hex.c_str(), &stop, 16);
            // Accepts the code only if the digits were all hexadecimal, as in "\x41", which gives
            // "A". Otherwise the backslash is dropped and the characters after it are kept as
            // text. Codes from D800 to DFFF are surrogate halves, which have no UTF-8 form of
            // their own.
            if (*stop == '\0' && (code < 0xD800 || code > 0xDFFF)) {
              foundation::TextEncoding::appendUTF8(out, static_cast<char32_t>(code));
              i += digits;
              break;
            }
          }
          out += e;
          break;
        }
        default: out += e;
      }
    }
    return out;
  }

  foundation::Dictionary entry(const std::string& identifier, std::string body, const char* type) {
    foundation::Dictionary d;
    d.set(kOVJSObjectIdentifierKey, foundation::Value(identifier));
    d.set(kOVJSObjectBodyKey, foundation::Value(std::move(body)));
    d.set(kOVJSObjectTypeKey, foundation::Value(type));
    return d;
  }

  // Expects pos_ on the first character of the value. Functions and lone strings are handled
  // first, as their bodies are not the plain text; the rest goes through skipExpression().
  foundation::Dictionary readValue(const std::string& identifier) {
    size_t start = pos_;
    char c = peek();
    // The test of the ninth character keeps a name such as "functionTable" from being taken for
    // the keyword.
    if (text_.substr(pos_, 8) == "function" && !isIdentifierPart(peek(8))) {
      pos_ += 8;
      skipSpaceAndComments();
      readIdentifierPath();
      skipSpaceAndComments();
      if (peek() != '(') fail("'(' expected after function", pos_);
      skipGroup();
      skipSpaceAndComments();
      if (peek() != '{') fail("'{' expected for the function body", pos_);
      size_t open = pos_;
      skipGroup();
      size_t bodyStart = open + 1, bodyEnd = pos_ - 1;
      // At most one break goes at each end, so "{\n  a();\n}" gives "  a();". The repeated
      // comparison protects a body of a single line break, which the first trim already empties.
      if (bodyStart < bodyEnd && text_[bodyStart] == '\n') ++bodyStart;
      if (bodyStart < bodyEnd && text_[bodyEnd - 1] == '\n') --bodyEnd;
      return entry(identifier, std::string(text_.substr(bodyStart, bodyEnd - bodyStart)), "Function");
    }
    if (c == '"' || c == '\'') {
      skipString();
      size_t end = pos_;
      skipSpaceAndComments();
      // The string is the whole value only if a ";", a line break or the end of the text follows.
      // In '"a" + b' a plus sign follows, so the full expression is kept as "Other".
      bool endsHere = peek() == ';' || peek() == '\0' ||
                      text_.substr(end, pos_ - end).find('\n') != std::string_view::npos;
      if (endsHere) {
        // Back to just after the quote: the look ahead may have crossed the line break, and
        // skipRestOfStatement() would then swallow the next statement.
        pos_ = end;
        return entry(identifier, decodeString(start, end), "String");
      }
      pos_ = end;
    }
    size_t end = skipExpression();
    std::string body(text_.substr(start, end - start));
    const char* type = "Other";
    // The group must reach to the end of the expression: "[1, 2]" is an "Array", but "[1,
    // 2].length" goes on after the bracket and becomes "Other".
    if (c == '{' && end == skipGroupEnd(start)) type = "Object";
    else if (c == '[' && end == skipGroupEnd(start)) type = "Array";
    else if (isNumberText(body)) type = "Number";
    return entry(identifier, body, type);
  }

  // Measures the group at start and puts pos_ back. The caller has already stepped over the same
  // group, so its brackets are known to balance.
  size_t skipGroupEnd(size_t start) {
    size_t saved = pos_;
    pos_ = start;
    skipGroup();
    size_t end = pos_;
    pos_ = saved;
    return end;
  }

  static bool isNumberText(const std::string& body) {
    if (body.empty()) return false;
    std::string text = body[0] == '-' || body[0] == '+' ? body.substr(1) : body;
    if (text.empty()) return false;
    char* stop = nullptr;
    // The sign is gone by now, so "-0x1F" takes this branch and its digits "1F" are read as
    // hexadecimal.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
      std::strtoull(text.c_str() + 2, &stop, 16);
    } else {
      // Words such as "Infinity" are turned away here, before the number parser sees them.
      if (!std::isdigit(static_cast<unsigned char>(text[0])) && text[0] != '.') return false;
      foundation::parseDouble(text.c_str(), &stop);
    }
    return stop && *stop == '\0';
  }

  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

std::optional<std::vector<foundation::Dictionary>> OVJSTopLevelObjectParser::parseObjectBodiesFromStringError(
    std::string_view text, foundation::Ref<foundation::Error>* outError) {
  // Made outside the try block so that the handler can still ask it for the line.
  Scanner scanner(text);
  try {
    return scanner.parse();
  } catch (const ParseFailure& failure) {
    foundation::setError(outError, foundation::Error::cascor(
                                       139100, foundation::format("JavaScript text: %s (line %zu)",
                                                                  failure.what.c_str(), scanner.lineOf(failure.at))));
    return std::nullopt;
  }
}

}  // namespace orvkit
