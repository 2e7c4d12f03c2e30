#include "nodes/buffered/FluxelLUTParser.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/kiron/KRRef.h"

using foundation::Error;
using foundation::Ref;

namespace {

bool isDigit(uint32_t c) { return c >= '0' && c <= '9'; }

// Tab and the space separators.
bool isWhitespace(uint32_t c) {
  return c == ' ' || c == '\t' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

}  // namespace

FluxelLUTParser::~FluxelLUTParser() { kr_free(buffer_); }

uint32_t FluxelLUTParser::peekCodePoint(size_t* length) const {
  const auto* s = reinterpret_cast<const unsigned char*>(text_.data()) + position_;
  size_t left = text_.size() - position_;
  *length = 1;
  if (left == 0) return 0;
  unsigned char b = s[0];
  if (b < 0x80) return b;
  size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  if (n == 1 || n > left) return b;  // a stray byte stands for itself
  uint32_t c = b & (0x3F >> (n - 1));
  for (size_t i = 1; i < n; ++i) {
    if ((s[i] & 0xC0) != 0x80) return b;
    c = (c << 6) | (s[i] & 0x3F);
  }
  *length = n;
  return c;
}

bool FluxelLUTParser::isLineBreakAt(size_t position, size_t* length) const {
  if (position >= text_.size()) return false;
  unsigned char b = static_cast<unsigned char>(text_[position]);
  if (b >= 0x0A && b <= 0x0D) {
    *length = 1;
    return true;
  }
  if (b == 0xC2 && position + 1 < text_.size() && static_cast<unsigned char>(text_[position + 1]) == 0x85) {
    *length = 2;
    return true;
  }
  return false;
}

void FluxelLUTParser::skipWhitespace() {
  while (position_ < text_.size()) {
    size_t n;
    uint32_t c = peekCodePoint(&n);
    if (!isWhitespace(c)) return;
    position_ += n;
  }
}

bool FluxelLUTParser::atEnd() {
  skipWhitespace();
  return position_ >= text_.size();
}

// Decimal syntax only: [+-] digits [. digits] [(e|E) [+-] digits], at least
// one digit in the mantissa; a result finite in single precision, the form
// the table is stored in.
bool FluxelLUTParser::scanNumber(double* out) {
  size_t p = position_, end = text_.size();
  size_t start = p;
  if (p < end && (text_[p] == '+' || text_[p] == '-')) ++p;
  size_t digits = 0;
  while (p < end && isDigit(static_cast<unsigned char>(text_[p]))) ++p, ++digits;
  if (p < end && text_[p] == '.') {
    ++p;
    while (p < end && isDigit(static_cast<unsigned char>(text_[p]))) ++p, ++digits;
  }
  if (digits == 0) return false;
  if (p < end && (text_[p] == 'e' || text_[p] == 'E')) {
    size_t q = p + 1;
    if (q < end && (text_[q] == '+' || text_[q] == '-')) ++q;
    size_t e = q;
    while (q < end && isDigit(static_cast<unsigned char>(text_[q]))) ++q;
    if (q > e) p = q;
  }
  const char* first = text_.data() + start + (text_[start] == '+' ? 1 : 0);
  double value = 0;
  auto [ptr, ec] = std::from_chars(first, text_.data() + p, value, std::chars_format::general);
  if (ec != std::errc() || ptr != text_.data() + p || !std::isfinite(static_cast<float>(value))) return false;
  *out = value;
  position_ = p;
  return true;
}

std::string FluxelLUTParser::characterText(const char* prefix) const {
  size_t n;
  uint32_t c = peekCodePoint(&n);
  char shown = c >= 32 && c <= 126 ? static_cast<char>(c) : ' ';
  return foundation::format("%s %i (%c)", prefix, static_cast<int>(c), shown);
}

FluxelLUTParser::State FluxelLUTParser::fail(std::string message) {
  err_ = std::move(message);
  return kError;
}

bool FluxelLUTParser::storeValue(double value) {
  if (rowCursor_ >= kMaximumRowLength) {
    err_ = "LUT row contains too many values";
    return false;
  }
  if (bufferCount_ + static_cast<uint64_t>(rowCursor_) >= kMaximumValueCount) {
    err_ = "Look-up table is too large";
    return false;
  }
  row_[rowCursor_++] = static_cast<float>(value);
  if (value > maxValue_) maxValue_ = value;
  if (value < minValue_) minValue_ = value;
  return true;
}

bool FluxelLUTParser::storeRow() {
  if (rowCursor_ == 0) return true;
  uint64_t needed = bufferCount_ + static_cast<uint64_t>(rowCursor_);
  if (needed > bufferCapacity_) {
    uint64_t capacity = bufferCapacity_ < 64 ? 64 : bufferCapacity_ * 2;
    while (capacity < needed) capacity *= 2;
    void* grown = kr_realloc(buffer_, capacity * sizeof(float));
    if (!grown) {
      err_ = "Look-up table is too large";
      return false;
    }
    buffer_ = static_cast<float*>(grown);
    bufferCapacity_ = capacity;
  }
  std::memcpy(buffer_ + bufferCount_, row_, static_cast<size_t>(rowCursor_) * sizeof(float));
  bufferCount_ = needed;
  if (itemsPerRow_ == 0) itemsPerRow_ = rowCursor_;
  rowCursor_ = 0;
  return true;
}

FluxelLUTParser::State FluxelLUTParser::scanInState(State state) {
  switch (state) {
    case kSkip: {
      skipWhitespace();
      size_t skipStart = position_;
      for (;;) {
        if (position_ >= text_.size()) return storeRow() ? kEnd : kError;
        size_t n;
        if (isLineBreakAt(position_, &n)) return kLineBreak;
        uint32_t c = peekCodePoint(&n);
        if (c == 0) return fail(characterText("Expected value, but got character"));
        if (isDigit(c)) {
          // A point and a sign directly in front of the digits are the number's.
          if (position_ > skipStart && text_[position_ - 1] == '.') --position_;
          if (position_ > skipStart && (text_[position_ - 1] == '-' || text_[position_ - 1] == '+')) --position_;
          return kNumber;
        }
        position_ += n;
      }
    }
    case kNumber: {
      skipWhitespace();
      if (position_ >= text_.size()) {
        if (rowCursor_ == 0) return kEnd;
        return fail("Expected number value but got end of file");
      }
      double value;
      if (scanNumber(&value)) {
        if (!storeValue(value)) return kError;
        if (itemsPerRow_ == 0) return kSkip;
        return rowCursor_ == itemsPerRow_ ? kLineBreak : kNumber;
      }
      size_t n;
      if (text_[position_] == ',') {
        ++position_;
        return kNumber;
      }
      if (isLineBreakAt(position_, &n)) return fail("Expected number value but got line break");
      return fail(characterText("Expected value, but got character"));
    }
    case kLineBreak: {
      skipWhitespace();
      if (position_ >= text_.size()) return storeRow() ? kEnd : kError;
      size_t n;
      if (!isLineBreakAt(position_, &n)) return fail(characterText("Expected line break, but got character"));
      while (isLineBreakAt(position_, &n)) position_ += n;
      if (!storeRow()) return kError;
      ++latestRow_;
      return kNumber;
    }
    default:
      return state;
  }
}

bool FluxelLUTParser::parseString(std::string_view text, float** outLUT, uint64_t* outCount, int64_t* outItemsPerRow,
                                  Ref<Error>* outError) {
  kr_free(buffer_);
  buffer_ = nullptr;
  bufferCount_ = bufferCapacity_ = 0;
  rowCursor_ = itemsPerRow_ = 0;
  minValue_ = std::numeric_limits<double>::max();
  maxValue_ = -std::numeric_limits<double>::max();
  latestRow_ = 0;
  err_.clear();
  text_ = text;
  position_ = 0;

  State state = kSkip;
  while (state != kEnd && state != kError) state = scanInState(state);
  if (state == kError) {
    std::string message = err_.empty() ? "Unspecified error" : err_;
    size_t n;
    uint32_t c = position_ < text_.size() ? peekCodePoint(&n) : 0;
    foundation::logMessage("** LUT parse error: %s (position %i: char %i)", message.c_str(), static_cast<int>(position_),
                           static_cast<int>(c));
    foundation::setError(outError, Error::cascor(kParseErrorCode, foundation::format("Parse error on line %i: %s",
                                                                                      static_cast<int>(latestRow_ + 1),
                                                                                      message.c_str())));
    err_.clear();
    text_ = {};
    return false;
  }
  text_ = {};
  if (bufferCount_ == 0) {
    foundation::setError(outError, Error::cascor(kEmptyTableErrorCode, "Look-up table is empty"));
    return false;
  }
  *outLUT = buffer_;
  *outCount = bufferCount_;
  *outItemsPerRow = itemsPerRow_;
  buffer_ = nullptr;
  bufferCount_ = bufferCapacity_ = 0;
  itemsPerRow_ = 0;
  return true;
}
