/*
 * Cuts and classifies single operands of program text by looking at their characters, without
 * parsing the program. The functions keep no state and can be called in any order.
 * CleanARBFPArgument does the trimming and swizzle splitting; the others test for literals or turn
 * channel letters into numbers.
 */
#include "engine/ARBProgramText.h"

#include <cstring>

#include "platform/foundation/Log.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// strchr also finds the terminating zero of its list, so a zero character has to be excluded
// separately.
bool isSwizzleChar(char c) { return std::strchr(".rgbaxyzw", c) != nullptr && c != '\0'; }

}  // namespace

std::string CleanARBFPArgument(const std::string& text, std::optional<std::string>* outSwizzle) {
  // Cleared first, so that every early return leaves the caller with no swizzle.
  if (outSwizzle) outSwizzle->reset();
  // Operands are short ASCII; anything else is handed back untouched.
  bool ascii = text.size() < 256;
  for (unsigned char c : text)
    if (c >= 0x80 || c == 0) ascii = false;
  if (!ascii) {
    foundation::logMessage("** can't clean ARBfp argument '%s'", text.c_str());
    return text;
  }
  if (text.empty()) return text;

  size_t begin = 0;
  while (begin < text.size() && isBlank(text[begin])) ++begin;
  size_t end = text.size();
  while (end > begin && (isBlank(text[end - 1]) || text[end - 1] == ',')) --end;
  if (end <= begin) return std::string();

  std::string cut = text.substr(begin, end - begin);
  if (!outSwizzle) return cut;

  // The search starts after the first character, so a leading "." never begins a swizzle. Only the
  // first "." counts: "var2.xy" splits into "var2" and ".xy", while "fragment.texcoord[7]" stays
  // whole because "t" is no swizzle character.
  size_t dot = text.find('.', begin + 1);
  if (dot != std::string::npos && dot < end) {
    bool allSwizzle = true;
    for (size_t i = dot; i < text.size(); ++i)
      if (!isSwizzleChar(text[i])) allSwizzle = false;
    if (allSwizzle) {
      *outSwizzle = text.substr(dot, end - dot);
      return text.substr(begin, dot - begin);
    }
  }
  return cut;
}

bool ARBFPArgumentIsScalarConst(const std::string& text) {
  if (text == "inf" || text == "NaN" || text == "nan" || text == "-inf") return true;
  if (text.empty()) return false;
  // Tests the characters, not the number's form: "-0.5" passes, and "1e5" fails because of its
  // "e".
  for (char c : text)
    if (!std::strchr("1234567890.- ", c) || c == '\0') return false;
  return true;
}

bool ARBFPArgumentIsVectorConst(const std::string& text, ARBFPTextRange* outRange) {
  size_t brace = text.find('{');
  if (brace == std::string::npos) return false;
  if (outRange) *outRange = {brace, 1};
  return true;
}

std::vector<int> ArrayFromChannelSwizzleString(const std::optional<std::string>& text) {
  if (!text || text->empty()) return {0, 1, 2, 3};
  std::vector<int> channels;
  const char letters[] = "rgba";
  // Walks the channels, not the text, so "bgr" gives 0, 1, 2 and a repeated letter counts once.
  // Text without any of the four letters gives an empty list.
  for (int c = 0; c < 4; ++c)
    if (text->find(letters[c]) != std::string::npos) channels.push_back(c);
  return channels;
}
