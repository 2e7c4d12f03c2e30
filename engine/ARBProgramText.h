// Operand utilities for ARB fragment-program text.
//
// Operands are written like "var1", "var2.x", "-temp1.rgb", "0.500000",
// "{0.1, 0.2, 0.3, 1.0}" or "fragment.texcoord[7]". These helpers split off
// swizzles, recognise literal constants and map channel letters to numbers;
// the program translators and hosts that inspect program text use them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The operand without surrounding white space and trailing commas. With
// `outSwizzle`, also splits a trailing swizzle (".xy", ".rgb") off the name: the
// answer is the name and the swizzle, with its ".", goes to `*outSwizzle`;
// an operand whose tail after the first "." is not all swizzle characters
// (trailing blanks included) keeps its whole text and gets no swizzle.
std::string CleanARBFPArgument(const std::string& text, std::optional<std::string>* outSwizzle = nullptr);

// YES for a number literal: only the characters "1234567890.- " (at least
// one), or exactly "inf", "NaN", "nan", "-inf".
bool ARBFPArgumentIsScalarConst(const std::string& text);

struct ARBFPTextRange {
  size_t location = 0;
  size_t length = 0;
};

// YES when the text holds a brace vector ("{"); the first brace's range goes
// to `outRange` when given.
bool ARBFPArgumentIsVectorConst(const std::string& text, ARBFPTextRange* outRange = nullptr);

// Channel numbers (r 0, g 1, b 2, a 3) whose letters occur in the text, in
// channel order; all four for none or the empty text. x, y, z, w are not
// channel letters here.
std::vector<int> ArrayFromChannelSwizzleString(const std::optional<std::string>& text);
