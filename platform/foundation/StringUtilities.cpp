/*
 * Trims text and splits it in one pass, counting brace depth to tell which separators divide.
 */
#include "platform/foundation/StringUtilities.h"

namespace foundation {

std::string trimmed(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return std::string();
  size_t e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

std::vector<std::string> splitOutsideBraces(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  std::string current;
  int depth = 0;
  for (char c : text) {
    if (c == '{') ++depth;
    // A stray closing brace is kept as text but cannot take the depth below zero, which would stop
    // later splits.
    if (c == '}' && depth > 0) --depth;
    if (c == separator && depth == 0) {
      pieces.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  // "a," therefore ends with an empty piece.
  pieces.push_back(std::move(current));
  return pieces;
}

}  // namespace foundation
