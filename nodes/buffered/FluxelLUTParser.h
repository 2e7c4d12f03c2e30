// FluxelLUTParser: reads the text of a look-up-table file into floats.
//
// The text is rows of numbers, one row per line, every row as long as the
// first (at most 8 values). The first row is read leniently: anything in
// front of a number that is not a digit, a sign or a point directly before
// the digits (a title, labels) is passed over; later rows hold exactly the
// row length of numbers, separated by whitespace or a comma directly after a
// number. Numbers are decimal (sign, digits, point, exponent) and finite;
// they are read in the C locale.
//
// Errors (domain "CascorErrorDomain"): 195001 "Parse error on line %i: %@"
// (the line is the number of line-break runs before the failure plus one;
// empty lines do not count), 195002 "Look-up table is empty".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"

class FluxelLUTParser {
 public:
  static constexpr int64_t kParseErrorCode = 195001;
  static constexpr int64_t kEmptyTableErrorCode = 195002;
  static constexpr size_t kMaximumValueCount = 4194304;
  static constexpr int kMaximumRowLength = 8;

  // Parser states.
  enum State { kError = 0, kNumber = 1, kLineBreak = 2, kSkip = 3, kEnd = 500 };

  FluxelLUTParser() = default;
  FluxelLUTParser(const FluxelLUTParser&) = delete;
  FluxelLUTParser& operator=(const FluxelLUTParser&) = delete;
  ~FluxelLUTParser();

  // Parses UTF-8 text. On true the caller owns *outLUT (free it with kr_free),
  // *outCount floats in rows of *outItemsPerRow.
  bool parseString(std::string_view text, float** outLUT, uint64_t* outCount, int64_t* outItemsPerRow,
                   foundation::Ref<foundation::Error>* outError);

  // The extremes of the values read by the last parse.
  double lastMinValue() const { return minValue_; }
  double lastMaxValue() const { return maxValue_; }

  // One step of the state machine over the text being parsed.
  State scanInState(State state);

 private:
  bool atEnd();  // only skippable whitespace left (skips it)
  void skipWhitespace();
  uint32_t peekCodePoint(size_t* length) const;
  bool isLineBreakAt(size_t position, size_t* length) const;
  bool scanNumber(double* out);
  bool storeValue(double value);
  bool storeRow();
  State fail(std::string message);
  std::string characterText(const char* prefix) const;

  float row_[kMaximumRowLength] = {};
  int64_t rowCursor_ = 0;
  float* buffer_ = nullptr;
  uint64_t bufferCount_ = 0;
  uint64_t bufferCapacity_ = 0;
  int64_t itemsPerRow_ = 0;
  std::string err_;
  double minValue_ = 0;
  double maxValue_ = 0;
  int64_t latestRow_ = 0;

  std::string_view text_;
  size_t position_ = 0;
};
