/*
 * Cuts the program at semicolons, rewrites each statement on its own and joins the results with
 * the same semicolons. For each statement the opcode is located first, and only a scalar opcode
 * leads to its operands being split and checked for bare numbers. Blanks around a rewritten number
 * are kept, so the layout of the text survives.
 */
#include "platform/kiron/ARBProgramNormalizer.h"

#include <cctype>
#include <cstring>

#include "platform/foundation/StringUtilities.h"

namespace kiron {

namespace {

bool isScalarOpcode(std::string_view word) {
  std::string op(word);
  for (char& c : op) c = char(std::toupper(static_cast<unsigned char>(c)));
  // The saturating form takes the same operands, so "pow_sat" is matched as "POW".
  if (op.size() > 4 && op.compare(op.size() - 4, 4, "_SAT") == 0) op.resize(op.size() - 4);
  static const char* const kScalar[] = {"POW", "RCP", "RSQ", "EX2", "LG2", "SIN", "COS", "SCS"};
  for (const char* s : kScalar)
    if (op == s) return true;
  return false;
}

// A plain number: optional sign, digits with an optional point, optional exponent.
bool isNumberLiteral(const std::string& s) {
  size_t i = 0, n = s.size();
  if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
  if (i < n && s[i] == '.') ++i;
  while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
  // Digits on either side of the point count together, so "3." and ".5" pass while "." fails. An
  // exponent needs digits of its own, so "1e" fails too.
  if (digits == 0) return false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  return i == n;
}

// Where the statement's opcode starts: past blanks, the head line and comments.
size_t opcodeStart(std::string_view statement) {
  size_t i = 0;
  for (;;) {
    while (i < statement.size() && std::isspace(static_cast<unsigned char>(statement[i]))) ++i;
    if (i < statement.size() && statement[i] == '#') {
      size_t eol = statement.find('\n', i);
      i = eol == std::string_view::npos ? statement.size() : eol + 1;
      continue;
    }
    // Only the header word is skipped, up to the next blank, and the loop then goes on to any
    // comments after it. i may equal the size here, which substr allows.
    if (statement.substr(i, 2) == "!!") {
      size_t eol = statement.find_first_of(" \t\r\n", i);
      i = eol == std::string_view::npos ? statement.size() : eol;
      continue;
    }
    return i;
  }
}

std::string normalizeStatement(std::string_view statement) {
  size_t start = opcodeStart(statement);
  size_t end = start;
  while (end < statement.size() && !std::isspace(static_cast<unsigned char>(statement[end]))) ++end;
  if (end == start || !isScalarOpcode(statement.substr(start, end - start))) return std::string(statement);
  // Commas inside braces do not split, so a vector such as {1, 2, 3, 4} stays one operand.
  std::vector<std::string> operands = foundation::splitOutsideBraces(statement.substr(end), ',');
  std::string out(statement.substr(0, end));
  for (size_t k = 0; k < operands.size(); ++k) {
    const std::string& piece = operands[k];
    std::string core = foundation::trimmed(piece);
    // Operand 0 is the destination and is left alone. A number already in braces is not a plain
    // literal, so normalizing twice changes nothing more.
    if (k > 0 && isNumberLiteral(core)) {
      // The number is replaced within its piece to keep the surrounding blanks: in "RCP r.x, 4"
      // the piece " 4" becomes " {4}.x".
      size_t at = piece.find(core);
      out += piece.substr(0, at) + "{" + core + "}.x" + piece.substr(at + core.size());
    } else {
      out += piece;
    }
    if (k + 1 < operands.size()) out += ',';
  }
  return out;
}

}  // namespace

std::string ARBProgramNormalizer::normalize(std::string_view program) {
  std::string out;
  out.reserve(program.size() + 16);
  size_t start = 0;
  // After a final semicolon start equals the size; that last pass handles an empty statement and
  // leaves through the break.
  while (start <= program.size()) {
    size_t semi = program.find(';', start);
    std::string_view statement = program.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start);
    out += normalizeStatement(statement);
    if (semi == std::string_view::npos) break;
    out += ';';
    start = semi + 1;
  }
  return out;
}

}  // namespace kiron
