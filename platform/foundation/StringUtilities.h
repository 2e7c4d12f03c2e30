// Small text helpers shared by the program-text readers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace foundation {

// `s` without leading and trailing blanks, tabs and line ends.
std::string trimmed(std::string_view s);

// The pieces of `text` between separators that stand outside braces, as
// written (not trimmed); always at least one piece. "a, {1, 2}, b" split at
// ',' gives "a", " {1, 2}", " b".
std::vector<std::string> splitOutsideBraces(std::string_view text, char separator);

}  // namespace foundation
