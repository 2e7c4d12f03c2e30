// Parsing of closure-form program text.
#include "platform/kiron/ClosureParser.h"

#include <cctype>
#include <cstring>
#include <map>

#include "platform/foundation/Format.h"
#include "platform/kiron/ErrorReporting.h"

namespace kiron {

namespace {

// sources counts the operands after the destination. Its largest value, 3, is also the size of
// ClosureInstruction::src.
struct OpInfo {
  ClosureOp op;
  int sources;
};

const std::map<std::string, OpInfo, std::less<>>& opcodes() {
  static const std::map<std::string, OpInfo, std::less<>> table = {
      {"ABS", {ClosureOp::ABS, 1}}, {"ADD", {ClosureOp::ADD, 2}}, {"CMP", {ClosureOp::CMP, 3}},
      {"COS", {ClosureOp::COS, 1}}, {"DP3", {ClosureOp::DP3, 2}}, {"DP4", {ClosureOp::DP4, 2}},
      {"DPH", {ClosureOp::DPH, 2}}, {"DST", {ClosureOp::DST, 2}}, {"EX2", {ClosureOp::EX2, 1}},
      {"FLR", {ClosureOp::FLR, 1}}, {"FRC", {ClosureOp::FRC, 1}}, {"LG2", {ClosureOp::LG2, 1}},
      {"LRP", {ClosureOp::LRP, 3}}, {"MAD", {ClosureOp::MAD, 3}}, {"MAX", {ClosureOp::MAX, 2}},
      {"MIN", {ClosureOp::MIN, 2}}, {"MOV", {ClosureOp::MOV, 1}}, {"MUL", {ClosureOp::MUL, 2}},
      {"POW", {ClosureOp::POW, 2}}, {"RCP", {ClosureOp::RCP, 1}}, {"RSQ", {ClosureOp::RSQ, 1}},
      {"SCS", {ClosureOp::SCS, 1}}, {"SGE", {ClosureOp::SGE, 2}}, {"SIN", {ClosureOp::SIN, 1}},
      {"SLT", {ClosureOp::SLT, 2}}, {"SUB", {ClosureOp::SUB, 2}}, {"XPD", {ClosureOp::XPD, 2}},
  };
  return table;
}

// Returns a view into the caller's text, so that text must outlive the result. The casts matter
// because std::isspace is undefined for negative char values.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

[[noreturn]] void syntax(const std::string& what, std::string_view where) {
  fail(kKRError_BadData, foundation::format("closure program: %s in \"%.*s\"", what.c_str(), int(where.size()),
                                            where.data()));
}

// Both alphabets give the same indices and may be mixed. The -1 for other characters is what
// applySwizzle and parseDestination use to reject them.
int componentIndex(char c) {
  switch (c) {
    case 'x': case 'r': return 0;
    case 'y': case 'g': return 1;
    case 'z': case 'b': return 2;
    case 'w': case 'a': return 3;
    default: return -1;
  }
}

// Drops "#" comments up to the line end.
std::string withoutComments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool comment = false;
  for (char c : text) {
    if (c == '#') comment = true;
    // The newline clears the flag before the append test, so it is kept and still separates the
    // words on either side.
    if (c == '\n') comment = false;
    if (!comment) out += c;
  }
  return out;
}

// Splits operands at commas outside braces.
std::vector<std::string_view> splitOperands(std::string_view s) {
  std::vector<std::string_view> parts;
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '{') ++depth;
    if (s[i] == '}') --depth;
    if (s[i] == ',' && depth == 0) {
      parts.push_back(trim(s.substr(start, i - start)));
      start = i + 1;
    }
  }
  // The last piece is added even when empty, so blank text gives one empty piece and "a," gives
  // two; the code that parses the pieces rejects the empty one.
  parts.push_back(trim(s.substr(start)));
  return parts;
}

// Parses one number; the whole text must be the number.
bool parseNumber(std::string_view text, float& out) {
  std::string s(trim(text));
  if (s.empty()) return false;
  char* end = nullptr;
  double v = foundation::parseDouble(s.c_str(), &end);
  if (end != s.c_str() + s.size()) return false;
  out = static_cast<float>(v);
  return true;
}

// One letter is repeated, so "y" gives 1, 1, 1, 1, while "wzyx" gives 3, 2, 1, 0. The size check
// comes first because the loop may index up to the fourth letter.
void applySwizzle(std::string_view swizzle, ClosureOperand& operand, std::string_view where) {
  if (swizzle.size() != 1 && swizzle.size() != 4) syntax("a swizzle needs one or four components", where);
  for (size_t i = 0; i < 4; ++i) {
    int c = componentIndex(swizzle[swizzle.size() == 1 ? 0 : i]);
    if (c < 0) syntax("bad swizzle", where);
    operand.swizzle[i] = static_cast<uint8_t>(c);
  }
}

}  // namespace

// Works through the text one statement at a time, with the parser filling the local program
// through its reference. A failure throws, so a partly filled program is never returned.
ClosureProgram ClosureParser::parse(std::string_view text) {
  ClosureProgram program;
  ClosureParser parser(program);
  // The views below point into body, so it has to stay a named local for the whole parse.
  std::string body = withoutComments(text);
  std::string_view rest = trim(body);
  constexpr std::string_view kHead = "!!ARBfp1.0";
  if (rest.substr(0, kHead.size()) == kHead) rest = trim(rest.substr(kHead.size()));
  bool ended = false;
  while (!rest.empty()) {
    size_t semicolon = rest.find(';');
    std::string_view statement = trim(rest.substr(0, semicolon));
    // npos + 1 would wrap to 0 and leave a final "END" in rest, which the check after the loop
    // would reject as trailing text.
    rest = semicolon == std::string_view::npos ? std::string_view() : trim(rest.substr(semicolon + 1));
    if (statement == "END") {
      ended = true;
      break;
    }
    if (statement.size() >= 3 && statement.substr(statement.size() - 3) == "END" && semicolon == std::string_view::npos)
      syntax("missing \";\" before END", statement);
    if (semicolon == std::string_view::npos) syntax("missing \";\"", statement);
    if (!statement.empty()) parser.parseStatement(statement);
  }
  if (!ended) fail(kKRError_BadData, "closure program: missing END");
  if (!rest.empty()) syntax("text after END", rest);
  // Names are unique in registers, so at most one entry matches; without one, resultRegister stays
  // -1.
  for (size_t i = 0; i < program.registers.size(); ++i)
    if (program.registers[i].name == "r1") program.resultRegister = int(i);
  return program;
}

void ClosureParser::parseStatement(std::string_view statement) {
  size_t space = 0;
  while (space < statement.size() && !std::isspace(static_cast<unsigned char>(statement[space]))) ++space;
  std::string_view opcode = statement.substr(0, space);
  std::string_view operands = trim(statement.substr(space));
  if (opcode == "OPTION") return;
  if (opcode == "TEMP") {
    // TEMP is optional, as registerFor adds a register at its first mention. Asking for write
    // access makes a declaration of s1 or v1 fail.
    for (std::string_view name : splitOperands(operands)) registerFor(name, true);
    return;
  }
  parseInstruction(opcode, operands);
}

void ClosureParser::parseInstruction(std::string_view opcode, std::string_view operands) {
  ClosureInstruction instruction;
  std::string_view name = opcode;
  // The length test keeps a bare "_SAT" from becoming an empty name. "MUL_SAT" is looked up as MUL
  // with saturate set.
  if (name.size() > 4 && name.substr(name.size() - 4) == "_SAT") {
    instruction.saturate = true;
    name.remove_suffix(4);
  }
  auto it = opcodes().find(name);
  if (it == opcodes().end()) syntax("unsupported instruction", opcode);
  instruction.op = it->second.op;
  std::vector<std::string_view> parts = splitOperands(operands);
  // The exact count makes the reads of parts[0] and parts[i + 1] below valid.
  if (int(parts.size()) != it->second.sources + 1)
    syntax(foundation::format("%s takes %i operands", std::string(name).c_str(), it->second.sources + 1), operands);
  parseDestination(parts[0], instruction);
  instruction.srcCount = it->second.sources;
  for (int i = 0; i < instruction.srcCount; ++i) instruction.src[i] = parseSource(parts[i + 1]);
  program_.instructions.push_back(instruction);
}

void ClosureParser::parseDestination(std::string_view text, ClosureInstruction& instruction) {
  size_t dot = text.find('.');
  instruction.dst = registerFor(text.substr(0, dot), true);
  if (dot == std::string_view::npos) return;
  std::string_view mask = text.substr(dot + 1);
  if (mask.empty() || mask.size() > 4) syntax("bad write mask", text);
  uint8_t bits = 0;
  int last = -1;
  for (char c : mask) {
    int component = componentIndex(c);
    // Letters must rise in component order: ".xz" sets bits 0 and 2, giving 5, while ".zx" fails
    // at x because 0 <= 2. An unknown letter's -1 never exceeds last, so it fails too.
    if (component <= last) syntax("bad write mask", text);  // also out of order or repeated
    bits |= uint8_t(1u << component);
    last = component;
  }
  instruction.writeMask = bits;
}

// Tells the operand forms apart by the first character after one optional sign: brace vector, bare
// number or register. The sign is kept in negate, so "-2.0" becomes the constant 2.0 with negate
// set.
ClosureOperand ClosureParser::parseSource(std::string_view text) {
  ClosureOperand operand;
  std::string_view s = trim(text);
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    operand.negate = s.front() == '-';
    s = trim(s.substr(1));
  }
  if (s.empty()) syntax("empty operand", text);
  if (s.front() == '{') {
    size_t close = s.find('}');
    if (close == std::string_view::npos) syntax("unclosed vector", text);
    std::vector<std::string_view> numbers = splitOperands(s.substr(1, close - 1));
    if (numbers.empty() || numbers.size() > 4) syntax("a vector has one to four numbers", text);
    operand.isConstant = true;
    // Components the vector omits keep these defaults: {0.5} reads as (0.5, 0, 0, 1), unlike the
    // bare number 0.5, which fills all four.
    operand.constant = {0, 0, 0, 1};
    for (size_t i = 0; i < numbers.size(); ++i)
      if (!parseNumber(numbers[i], operand.constant[i])) syntax("bad number", text);
    std::string_view after = trim(s.substr(close + 1));
    if (!after.empty()) {
      if (after.front() != '.') syntax("unexpected text after vector", text);
      applySwizzle(after.substr(1), operand, text);
    }
    return operand;
  }
  // Numbers must be caught before the register branch, which would take their decimal point for
  // the start of a swizzle.
  if (std::isdigit(static_cast<unsigned char>(s.front())) || s.front() == '.') {
    float v = 0;
    if (!parseNumber(s, v)) syntax("bad number", text);
    operand.isConstant = true;
    operand.constant = {v, v, v, v};
    return operand;
  }
  size_t dot = s.find('.');
  operand.reg = registerFor(s.substr(0, dot), false);
  if (dot != std::string_view::npos) applySwizzle(s.substr(dot + 1), operand, text);
  return operand;
}

// Answers the index of the named register, adding it at its first mention. Registers are told
// apart by spelling, so temp1 and r1 are separate; the number is stored only for sliders and
// pickers.
int ClosureParser::registerFor(std::string_view name, bool forWriting) {
  ClosureRegister reg;
  reg.name = std::string(name);
  auto numberAfter = [&](std::string_view prefix) -> int {
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return -1;
    int n = 0;
    for (char c : name.substr(prefix.size())) {
      // Testing n before the multiplication keeps it at or below 1000009, so a long run of digits
      // cannot overflow int.
      if (!std::isdigit(static_cast<unsigned char>(c)) || n > 100000) return -1;
      n = n * 10 + (c - '0');
    }
    return n;
  };
  if (numberAfter("temp") >= 0 || numberAfter("r") >= 0) {
    reg.kind = ClosureRegisterKind::Temporary;
  } else if (int slot = numberAfter("s"); slot >= 1 && slot <= 8) {
    reg.kind = ClosureRegisterKind::Slider;
    reg.slot = slot;
  } else if (int pick = numberAfter("v"); pick >= 1 && pick <= 4) {
    reg.kind = ClosureRegisterKind::ColorPicker;
    reg.slot = pick;
  } else {
    syntax("unknown register", name);
  }
  if (forWriting && reg.kind != ClosureRegisterKind::Temporary) syntax("host values are read-only", name);
  // Looked up by name: a linear search made long programs quadratic to parse.
  auto [it, added] = registerIndex_.emplace(reg.name, int(program_.registers.size()));
  // The index offered to emplace is the size before this push, so it equals the new entry's
  // position. For a known name emplace changes nothing and the old index is returned.
  if (added) program_.registers.push_back(reg);
  return it->second;
}

}  // namespace kiron
