// JSONReader: JSON text to a Value.
//
// Reads objects (as insertion-ordered Dictionary), arrays, strings, numbers
// (Integer when written without fraction or exponent and in range, else Real),
// true/false and null. Array items may be separated by line breaks alone
// instead of commas, as the script interface definitions write them. A failure
// answers an Error whose message says what was expected and where (line and
// column, both from 1). Nesting deeper than kMaximumDepth is an error.
#pragma once

#include <optional>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace foundation {

class JSONReader {
 public:
  // One recursion per level; the same bound as property lists, so that a
  // description nests alike in both forms and fits a 256 KB host stack.
  static constexpr int kMaximumDepth = 128;

  static std::optional<Value> parse(std::string_view text, Ref<Error>* outError);

 private:
  explicit JSONReader(std::string_view text) : text_(text) {}

  Value parseValue(int depth);
  Value parseObject(int depth);
  Value parseArray(int depth);
  std::string parseString();
  Value parseNumber();
  void parseLiteral(const char* word);
  uint32_t parseHex4();
  // Skips whitespace; true when a line break was crossed.
  bool skipSpace();
  [[noreturn]] void fail(const std::string& what) const;

  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace foundation
