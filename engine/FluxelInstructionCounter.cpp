/*
 * Estimates a program's cost by splitting its text at semicolons and weighing each piece by its
 * first word; operands are not parsed.
 */
#include "engine/FluxelInstructionCounter.h"

#include <cctype>

namespace {

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

int32_t statementCost(std::string_view statement) {
  size_t start = 0;
  while (start < statement.size() && isSpace(statement[start])) ++start;
  size_t end = start;
  while (end < statement.size() && !isSpace(statement[end])) ++end;
  // Also covers empty and all-blank statements, where start and end both reach the size.
  if (end == statement.size()) return 0;  // no white space after the opcode: no opcode
  const std::string_view opcode = statement.substr(start, end - start);
  if (equalsIgnoringCase(opcode, "PARAM") || equalsIgnoringCase(opcode, "TEMP")) return 0;
  return opcode == "TEX" ? 2 : 1;
}

}  // namespace

int32_t FluxelInstructionCounter::countInstructionsInProgram(std::string_view program) {
  constexpr size_t kHeadLength = 10;  // "!!ARBfp1.0"
  // Text of 10 characters or fewer is scanned from its start.
  size_t pos = program.size() >= kHeadLength + 1 ? kHeadLength : 0;
  int32_t count = 0;
  // After the head, "PARAM a = b;TEX c, d;MUL e, f;END" adds 0, 2 and 1, giving 3; "END" has no
  // semicolon and is not reached.
  for (size_t semicolon; (semicolon = program.find(';', pos)) != std::string_view::npos; pos = semicolon + 1)
    count += statementCost(program.substr(pos, semicolon - pos));
  return count;
}
