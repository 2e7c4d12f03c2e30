/*
 * Turns fragment-program text into script text, one statement at a time. translate cuts the body
 * at semicolons; translateStatement looks up the opcode, checks the operand count and passes the
 * statement on to writeDeclaration or writeAssignment, which append to out_. Assignments ask
 * expression for the value of each written channel, and expression resolves every source operand
 * through transformArgument. The operand count must be checked before anything is written, because
 * the later steps index the operands without testing.
 */
#include "engine/ECMAScriptTranslator.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

#include "engine/ARBProgramText.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/StringUtilities.h"

namespace {

// Indexed by channel number, so the order has to agree with channelOfLetter.
const char kChannelLetters[] = "rgba";

using foundation::trimmed;

std::string lower(std::string s) {
  // The cast matters: tolower is undefined for negative values, which a plain char can hold.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Splits operands at commas that are not inside a brace vector.
std::vector<std::string> splitArguments(const std::string& text) { return foundation::splitOutsideBraces(text, ','); }

// Channel number of a swizzle or mask letter: r/x 0, g/y 1, b/z 2, a/w 3.
int channelOfLetter(char c) {
  switch (c) {
    case 'r': case 'x': return 0;
    case 'g': case 'y': return 1;
    case 'b': case 'z': return 2;
    case 'a': case 'w': return 3;
    default: return -1;
  }
}

bool hasLowerCase(const std::string& s) {
  return std::any_of(s.begin(), s.end(), [](unsigned char c) { return std::islower(c); });
}

// The component of a brace vector for a channel; a shorter vector repeats its last.
std::string braceComponent(const std::string& operand, int channel) {
  size_t open = operand.find('{');
  size_t close = operand.find('}', open);
  std::string inner = operand.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
  std::vector<std::string> parts = splitArguments(inner);
  std::string prefix = trimmed(operand.substr(0, open));
  std::string part = trimmed(parts[std::min<size_t>(size_t(channel), parts.size() - 1)]);
  if (prefix == "-") return "(-" + part + ")";
  return part;
}

// One source operand as the script value of one channel.
std::string transformArgument(const std::string& operand, int channel) {
  if (operand.find('{') != std::string::npos) return braceComponent(operand, channel);
  // An operand without lower-case letters, such as "0.5", is taken as a literal: it has no channel
  // variables and serves every channel unchanged.
  if (!hasLowerCase(operand)) return operand;
  std::optional<std::string> swizzle;
  std::string name = CleanARBFPArgument(operand, &swizzle);
  // Without a swizzle each channel reads its own variable. A leading minus stays part of the name,
  // so "-var1" becomes "-var1g" for channel 1.
  if (!swizzle || swizzle->size() < 2) return name + kChannelLetters[channel];
  // ".x" replicates one component; ".xyzw"-style swizzles pick per channel.
  std::string letters = swizzle->substr(1);
  // The index stops at the last letter, which is what makes ".x" replicate. With ".rg", channels 0
  // and 1 read r and g, and channels 2 and 3 both read g.
  char letter = letters[std::min<size_t>(size_t(channel), letters.size() - 1)];
  int source = channelOfLetter(letter);
  // A character that names no channel, such as a second ".", falls back to the channel being
  // written.
  return name + kChannelLetters[source < 0 ? channel : source];
}

// The register name an operand reads ("-var1.x" reads var1).
std::string registerName(const std::string& operand) {
  std::optional<std::string> swizzle;
  std::string name = CleanARBFPArgument(operand, &swizzle);
  // The sign has to go, or a negated read of the destination would not be recognised as one in
  // writeAssignment.
  if (!name.empty() && (name[0] == '-' || name[0] == '+')) name = trimmed(name.substr(1));
  return name;
}

}  // namespace

std::string ConvertARBFragmentProgramIntermediateToECMAScript(const std::string& program) {
  ECMAScriptTranslator translator;
  return translator.translate(program);
}

const ECMAScriptTranslator::Opcode* ECMAScriptTranslator::lookUp(const std::string& op) {
  // The table is static, so the returned pointer stays valid. The names are lower case and must be
  // matched with a lowered opcode. Each minimum must cover the highest operand that expression
  // reads for that kind: "mad" reads args[3], so it needs 4.
  static const Opcode kOpcodes[] = {
      {"add", Kind::TwoOperand, "+", 3},      {"mul", Kind::TwoOperand, "*", 3},
      {"sub", Kind::TwoOperand, "-", 3},      {"cmp", Kind::Ternary, "?:", 4},
      {"mad", Kind::MultiplyAdd, "*+", 4},    {"mov", Kind::Move, "", 2},
      {"abs", Kind::Function, "Math.abs", 2}, {"ex2", Kind::Function, "Math.pow", 2},
      {"flr", Kind::Function, "Math.floor", 2}, {"lg2", Kind::Function, "Math.log", 2},
      {"max", Kind::Function, "Math.max", 3}, {"min", Kind::Function, "Math.min", 3},
      {"pow", Kind::Function, "Math.pow", 3}, {"sin", Kind::Function, "Math.sin", 2},
      {"cos", Kind::Function, "Math.cos", 2}, {"dp3", Kind::Dot3, "", 3},
      {"dp4", Kind::Dot4, "", 3},             {"frc", Kind::Fraction, "", 2},
      {"lrp", Kind::Interpolate, "", 4},      {"rcp", Kind::Reciprocal, "", 2},
      {"rsq", Kind::ReciprocalSqrt, "", 2},   {"sge", Kind::SetOnGreaterEqual, "", 3},
      {"slt", Kind::SetOnLess, "", 3},        {"temp", Kind::Declaration, "var", 1},
      {"tex", Kind::Declaration, "tex", 1},   {"param", Kind::Declaration, "param", 1},
  };
  for (const auto& o : kOpcodes)
    if (op == o.name) return &o;
  return nullptr;
}

std::string ECMAScriptTranslator::programBody(const std::string& program) {
  std::string text = program;
  size_t head = text.find("!!ARBfp1.0");
  // 10 is the length of the "!!ARBfp1.0" marker; whatever stands before it is dropped as well.
  // Text without the marker is used from its start.
  if (head != std::string::npos) text = text.substr(head + 10);
  // Leading comment lines go; the body runs to the next comment or the end.
  size_t pos = 0;
  for (;;) {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    if (pos < text.size() && text[pos] == '#') {
      size_t eol = text.find('\n', pos);
      // A comment without a line end takes up the rest of the text, which leaves an empty body.
      pos = eol == std::string::npos ? text.size() : eol + 1;
      continue;
    }
    break;
  }
  size_t hash = text.find('#', pos);
  return text.substr(pos, hash == std::string::npos ? std::string::npos : hash - pos);
}

std::string ECMAScriptTranslator::translate(const std::string& program) {
  // Starts afresh, so one translator can be used for several programs.
  out_.clear();
  std::string body = programBody(program);
  size_t start = 0;
  while (start <= body.size()) {
    size_t semi = body.find(';', start);
    std::string piece = body.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
    // Pieces under three characters, such as the line end after the last semicolon, are skipped.
    // The length is measured before trimming.
    if (piece.size() >= 3) translateStatement(trimmed(piece));
    // Text after the last semicolon has been handled by now; normally that is the closing END.
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  return out_;
}

void ECMAScriptTranslator::translateStatement(const std::string& statement) {
  size_t blank = statement.find(' ');
  // A statement without a blank has no operands. A bare "END" leaves here; the test below catches
  // an END that is followed by more text.
  if (blank == std::string::npos || blank == 0) return;
  std::string opcode = statement.substr(0, blank);
  if (opcode == "END") return;
  std::string name = lower(opcode);
  bool saturate = false;
  // "MUL_SAT" becomes "mul" with saturate set. The length test makes sure that some opcode name
  // remains.
  if (name.size() > 4 && name.compare(name.size() - 4, 4, "_sat") == 0) {
    saturate = true;
    name.resize(name.size() - 4);
  }
  const Opcode* op = lookUp(name);
  if (!op) {
    foundation::logMessage("*** unknown opcode for ECMA translation: '%s'", opcode.c_str());
    return;
  }
  std::vector<std::string> args = splitArguments(statement.substr(blank + 1));
  // Everything below relies on this check to index args. Operands beyond the minimum are let
  // through.
  if (int(args.size()) < op->minArguments) {
    foundation::logMessage("** invalid optype for ecma swizzled write (%i, argcount %i)", int(op->kind),
                           int(args.size()));
    return;
  }
  if (op->kind == Kind::Declaration) {
    writeDeclaration(*op, args);
  } else {
    writeAssignment(*op, saturate, args);
  }
}

void ECMAScriptTranslator::writeDeclaration(const Opcode& op, const std::vector<std::string>& args) {
  // Writes one declaration per channel: "TEMP var1, var2" gives four statements, the first for
  // var1r and var2r, the last for var1a and var2a.
  for (int c = 0; c < 4; ++c) {
    out_ += op.text;
    out_ += ' ';
    for (size_t i = 0; i < args.size(); ++i) {
      if (i) out_ += ", ";
      out_ += args[i];
      out_ += kChannelLetters[c];
    }
    out_ += ";\n";
  }
}

void ECMAScriptTranslator::writeAssignment(const Opcode& op, bool saturate, const std::vector<std::string>& args) {
  std::optional<std::string> mask;
  std::string dest = CleanARBFPArgument(args[0], &mask);
  // The cleaner finds no swizzle in "result.color.a", because the text after its first "." is not
  // all swizzle characters. The mask is therefore sought after the last "." instead, and the
  // register is written simply as "result".
  if (dest.find("result") != std::string::npos) {
    // "result.color.a" writes only alpha: keep a mask that follows the register.
    std::string whole = CleanARBFPArgument(args[0]);
    size_t dot = whole.rfind('.');
    std::string tail = dot == std::string::npos ? std::string() : whole.substr(dot);
    // ".a" is a mask, but ".color" is not, so "result.color" writes all four channels.
    bool isMask = tail.size() > 1 && tail.find_first_not_of(".rgbaxyzw") == std::string::npos;
    dest = "result";
    mask = isMask ? std::optional<std::string>(tail) : std::nullopt;
  }
  // Masks may use x/y/z/w; they name the same channels as r/g/b/a.
  std::vector<int> channels;
  if (!mask || mask->size() < 2) {
    channels = {0, 1, 2, 3};
  } else {
    // Going through the channels on the outside puts the writes in r, g, b, a order whatever the
    // order of the mask, and the break keeps a repeated letter from writing twice.
    for (int c = 0; c < 4; ++c)
      for (char l : mask->substr(1))
        if (channelOfLetter(l) == c) {
          channels.push_back(c);
          break;
        }
  }
  // An instruction reads all its sources before it writes: when a source is
  // the destination itself, compute every channel into a temporary first.
  bool readsDestination = false;
  // Compares whole registers, not channels, so temporaries are also used where the channels read
  // and written do not overlap. Starts at 1 because args[0] is the destination.
  for (size_t i = 1; i < args.size(); ++i)
    if (registerName(args[i]) == dest) readsDestination = true;

  std::vector<std::string> values;
  for (int c : channels) {
    std::string e = expression(op, args, c);
    // The inner max lifts negative values to 0 and the outer min caps at 1, so 1.7 gives 1.0 and
    // -0.2 gives 0.0.
    if (saturate) e = "Math.min(Math.max(" + e + ", 0.0), 1.0)";
    values.push_back(e);
  }
  if (!readsDestination) {
    for (size_t i = 0; i < channels.size(); ++i) out_ += dest + kChannelLetters[channels[i]] + " = " + values[i] + ";\n";
    return;
  }
  // For "MOV var1, var1.yxzw", direct writes would set var1r = var1g and then var1g = var1r, which
  // reads the new value. All temporaries must therefore be written out before the first real
  // assignment.
  for (size_t i = 0; i < channels.size(); ++i)
    out_ += std::string("var _t") + kChannelLetters[channels[i]] + " = " + values[i] + ";\n";
  for (size_t i = 0; i < channels.size(); ++i)
    out_ += dest + kChannelLetters[channels[i]] + " = _t" + kChannelLetters[channels[i]] + ";\n";
}

// Builds the right-hand side for channel c without a semicolon. Most sums and products carry no
// outer brackets, which works because the caller uses the text only as a whole assignment or as a
// function argument.
std::string ECMAScriptTranslator::expression(const Opcode& op, const std::vector<std::string>& args,
                                             int c) const {
  auto a = [&](size_t i) { return transformArgument(args[i], c); };
  auto at = [&](size_t i, int channel) { return transformArgument(args[i], channel); };
  switch (op.kind) {
    case Kind::Move: return a(1);
    case Kind::TwoOperand: return a(1) + " " + op.text + " " + a(2);
    case Kind::MultiplyAdd: return a(1) + " * " + a(2) + " + " + a(3);
    case Kind::Ternary: return "((" + a(1) + " < 0.0) ? " + a(2) + " : " + a(3) + ")";
    case Kind::Function: {
      std::string name = op.name;
      if (name == "ex2") return "Math.pow(2.0, " + a(1) + ")";
      // Math.log is the natural logarithm, so dividing by Math.LN2 gives base 2: for 8 the result
      // is 3.
      if (name == "lg2") return "(Math.log(" + a(1) + ") / Math.LN2)";
      std::string e = std::string(op.text) + "(";
      // Takes every source operand, not just the minimum, separated by commas.
      for (size_t i = 1; i < args.size(); ++i) e += (i > 1 ? ", " : "") + a(i);
      return e + ")";
    }
    case Kind::Dot3:
    case Kind::Dot4: {
      int n = op.kind == Kind::Dot3 ? 3 : 4;
      std::string e;
      // The sum runs over the operand channels k and ignores c, so every written channel gets the
      // same value. Swizzles still apply to each k.
      for (int k = 0; k < n; ++k) e += (k ? " + " : "") + ("(" + at(1, k) + " * " + at(2, k) + ")");
      return e;
    }
    case Kind::Fraction: return a(1) + " - Math.floor(" + a(1) + ")";
    // Operand 1 is the weight of operand 2: a weight of 0.25 gives a quarter of operand 2 plus
    // three quarters of operand 3.
    case Kind::Interpolate: return "(" + a(1) + " * " + a(2) + ") + ((1.0 - " + a(1) + ") * " + a(3) + ")";
    case Kind::Reciprocal: return "1.0 / " + a(1);
    case Kind::ReciprocalSqrt: return "1.0 / Math.sqrt(" + a(1) + ")";
    case Kind::SetOnGreaterEqual: return "((" + a(1) + " >= " + a(2) + ") ? 1.0 : 0.0)";
    case Kind::SetOnLess: return "((" + a(1) + " < " + a(2) + ") ? 1.0 : 0.0)";
    // Does not arise from translateStatement, which sends declarations to writeDeclaration.
    case Kind::Declaration: break;
  }
  return std::string();
}
