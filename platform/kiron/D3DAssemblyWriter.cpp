/*
 * Translates ARB fragment program text into Direct3D pixel shader assembly text. convert() first
 * collects declarations and splits the program into statements, then numbers the constant
 * registers, and only then translates instructions, because operand() resolves names and literals
 * through the tables filled before. Translation in turn records which texture coordinates and
 * samplers are used, so the final text with their declarations is put together last. A failing
 * step stores its message through fail() and passes false up to the caller. The tables are members
 * that convert() does not clear, so one writer serves one program.
 */
#include "platform/kiron/D3DAssemblyWriter.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

#include "platform/foundation/Format.h"
#include "platform/foundation/StringUtilities.h"

namespace {

using foundation::trimmed;

std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Operands, trimmed, split at commas outside brace vectors; none for blank text.
std::vector<std::string> splitOperands(const std::string& text) {
  std::vector<std::string> out;
  for (const std::string& piece : foundation::splitOutsideBraces(text, ',')) out.push_back(trimmed(piece));
  if (out.size() == 1 && out[0].empty()) out.clear();
  return out;
}

bool isNumber(const std::string& s) {
  if (s.empty()) return false;
  char* end = nullptr;
  foundation::parseDouble(s.c_str(), &end);
  return end && *end == '\0';
}

// Splits "name.swizzle" when everything after the dot is a swizzle.
void splitSwizzle(const std::string& text, std::string& name, std::string& swizzle) {
  name = text;
  swizzle.clear();
  // Searching from the end keeps dotted names whole: "result.color.bgr" splits into result.color
  // and zyx, while in plain "result.color" the tail is longer than four letters, so the text stays
  // one name.
  size_t dot = text.rfind('.');
  if (dot == std::string::npos || dot == 0) return;
  std::string tail = text.substr(dot + 1);
  if (tail.empty() || tail.size() > 4) return;
  for (char c : tail)
    if (!std::strchr("rgbaxyzw", c)) return;
  name = text.substr(0, dot);
  // A letter's position in its own alphabet picks the xyzw letter, so b, at 2 in "rgba", becomes
  // z.
  for (char c : tail) swizzle += "xyzw"[std::strchr("rgba", c) ? std::strchr("rgba", c) - "rgba" : std::strchr("xyzw", c) - "xyzw"];
}

// Parses "prefix[n]" and answers n, or -1.
int bracketIndex(const std::string& name, const char* prefix) {
  size_t len = std::strlen(prefix);
  if (name.compare(0, len, prefix) != 0 || name.size() < len + 3 || name[len] != '[' || name.back() != ']') return -1;
  std::string digits = name.substr(len + 1, name.size() - len - 2);
  // The three-digit limit keeps std::stoi in range, so a long number gives -1 rather than an
  // exception.
  if (digits.empty() || digits.size() > 3 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) return -1;
  return std::stoi(digits);
}

// sources counts what follows the destination in the ARB form; for TEX that includes the target
// name.
struct OpcodeMapping {
  const char* arb;
  const char* d3d;
  size_t sources;
};

// An opcode missing here, such as SIN or FLR, makes the conversion fail. Direct3D's exp and log
// are base two, which matches EX2 and LG2.
const OpcodeMapping kOpcodes[] = {
    {"ADD", "add", 2}, {"SUB", "sub", 2}, {"MUL", "mul", 2}, {"MAD", "mad", 3}, {"MOV", "mov", 1},
    {"DP3", "dp3", 2}, {"DP4", "dp4", 2}, {"MIN", "min", 2}, {"MAX", "max", 2}, {"RCP", "rcp", 1},
    {"RSQ", "rsq", 1}, {"POW", "pow", 2}, {"EX2", "exp", 1}, {"LG2", "log", 1}, {"ABS", "abs", 1},
    {"FRC", "frc", 1}, {"LRP", "lrp", 3}, {"CMP", "cmp", 3}, {"TEX", "texld", 3},
};

}  // namespace

D3DAssemblyWriter::D3DAssemblyWriter(std::string shaderClass, int activePickers)
    : shaderClass_(std::move(shaderClass)), activePickers_(std::clamp(activePickers, 0, 4)) {
  // Other class names fall back to ps_2_0. shaderModel3_ then decides between v and t registers
  // for texture coordinates.
  if (shaderClass_ != "ps_2_a" && shaderClass_ != "ps_3_0") shaderClass_ = "ps_2_0";
  shaderModel3_ = shaderClass_ == "ps_3_0";
}

bool D3DAssemblyWriter::fail(const std::string& message) {
  error_ = message;
  return false;
}

bool D3DAssemblyWriter::convert(const std::string& program) {
  struct Statement {
    std::string opcode;
    std::vector<std::string> args;
  };
  std::vector<Statement> statements;
  std::map<int, std::string> localParams;  // program.local index -> name
  std::vector<std::pair<std::string, std::string>> vectorParams;
  bool usesSlide1 = false, usesSlide2 = false;

  size_t start = 0;
  while (start < program.size()) {
    // A newline ends a statement just as a semicolon does, so an instruction has to stand on one
    // line.
    size_t end = program.find_first_of(";\n", start);
    std::string text = trimmed(program.substr(start, end == std::string::npos ? std::string::npos : end - start));
    start = end == std::string::npos ? program.size() : end + 1;
    if (text.empty() || text[0] == '#' || text == "END" || text.rfind("!!ARBfp", 0) == 0) continue;
    size_t blank = text.find(' ');
    if (blank == std::string::npos) return fail("malformed statement '" + text + "'");
    std::string opcode = upper(text.substr(0, blank));
    std::string rest = trimmed(text.substr(blank + 1));
    if (opcode == "PARAM") {
      size_t eq = rest.find('=');
      if (eq == std::string::npos) return fail("malformed PARAM '" + rest + "'");
      std::string name = trimmed(rest.substr(0, eq)), value = trimmed(rest.substr(eq + 1));
      int local = bracketIndex(value, "program.local");
      if (local >= 0) {
        // The map sorts by index, so registers are handed out in index order whatever the order of
        // the PARAM lines. Gaps close up: locals 0 and 2 alone take neighbouring registers.
        localParams[local] = name;
      } else if (!value.empty() && value[0] == '{') {
        vectorParams.emplace_back(name, value);
      } else {
        return fail("unsupported PARAM value '" + value + "'");
      }
      continue;
    }
    if (opcode == "TEMP") {
      for (const auto& t : splitOperands(rest)) {
        if (t.empty()) return fail("empty TEMP name");
        // C++17 evaluates the right side first, before the new entry exists, so the first
        // temporary is r0. A repeated declaration keeps its register.
        if (!temporaries_.count(t)) temporaries_[t] = foundation::format("r%zu", temporaries_.size());
      }
      continue;
    }
    std::vector<std::string> args = splitOperands(rest);
    for (const auto& a : args) {
      // A substring search, because the operand may still carry a sign or swizzle, as in
      // "-slide1.x".
      if (a.find("slide1") != std::string::npos) usesSlide1 = true;
      if (a.find("slide2") != std::string::npos) usesSlide2 = true;
    }
    statements.push_back({opcode, std::move(args)});
  }

  // Constant registers in the order a renderer fills them.
  for (const auto& [index, name] : localParams) constants_[name] = constantRegister(name);
  // slide1 gets its register even when only slide2 is used, so slide2 always comes directly after
  // it.
  if (usesSlide1 || usesSlide2) constants_["slide1"] = constantRegister("slide1");
  if (usesSlide2) constants_["slide2"] = constantRegister("slide2");
  for (int i = 1; i <= activePickers_; ++i) {
    // An active picker takes a register whether or not the program names it.
    std::string name = foundation::format("pick%i", i);
    constants_[name] = constantRegister(name);
  }
  for (const auto& [name, value] : vectorParams) {
    std::string reg = constantRegister(name);
    constants_[name] = reg;
    std::vector<std::string> parts = splitOperands(value.substr(1, value.find('}') - 1));
    while (parts.size() < 4) parts.push_back(parts.empty() ? "0.0" : parts.back());
    definitions_.push_back("def " + reg + ", " + parts[0] + ", " + parts[1] + ", " + parts[2] + ", " + parts[3]);
  }
  // Literal numbers share registers, four to one; vector literals get one each.
  // (Looked up through maps: linear searches made long programs quadratic.)
  std::vector<std::string> vectors;
  std::set<std::string> seenVectors;
  for (const auto& st : statements) {
    for (size_t i = 1; i < st.args.size(); ++i) {
      std::string a = trimmed(st.args[i]);
      // The sign is dropped because operand() writes it in front of the register, so 0.5 and -0.5
      // share one slot. operand() strips it the same way, which keeps the lookup keys equal.
      if (!a.empty() && a[0] == '-') a = trimmed(a.substr(1));
      // Keyed by spelling, so 1.0 and 1.00 take two slots. The size given to emplace is the
      // position that the push then fills.
      if (isNumber(a) && literalIndex_.emplace(a, literals_.size()).second) literals_.push_back(a);
      if (!a.empty() && a[0] == '{' && seenVectors.insert(a).second) vectors.push_back(a);
    }
  }
  literalBase_ = nextConstant_;
  // Rounds up to whole registers: 5 literals take 2, none take 0.
  nextConstant_ += int((literals_.size() + 3) / 4);
  for (const auto& v : vectors) {
    std::vector<std::string> parts = splitOperands(v.substr(1, v.find('}') - 1));
    if (parts.empty()) return fail("empty vector constant");
    while (parts.size() < 4) parts.push_back(parts.back());
    std::string reg = foundation::format("c%i", nextConstant_++);
    vectorConstants_[v] = reg;
    vectorDefinitions_.push_back("def " + reg + ", " + parts[0] + ", " + parts[1] + ", " + parts[2] + ", " + parts[3]);
  }

  // Fills body_ and, through operand(), texCoordSets_ and samplers_, which the declarations below
  // need. On failure assembly_ is not assigned.
  for (const auto& s : statements)
    if (!instruction(s.opcode, s.args)) return false;

  // Pooled literals, four to a register.
  for (size_t i = 0; i < literals_.size(); i += 4) {
    // The arithmetic must match literalRegister(), whose results are already written into body_.
    // Spare components are padded because def takes four values.
    std::string line = foundation::format("def c%zu", size_t(literalBase_) + i / 4);
    for (size_t k = 0; k < 4; ++k) line += ", " + (i + k < literals_.size() ? literals_[i + k] : std::string("0.000000"));
    definitions_.push_back(line);
  }
  // Appended last so that def lines follow register order: PARAM vectors, pooled literals, then
  // vector literals.
  definitions_.insert(definitions_.end(), vectorDefinitions_.begin(), vectorDefinitions_.end());

  // The version has to be the first line, and constants and inputs are declared ahead of the
  // instructions.
  assembly_ = shaderClass_ + "\n";
  for (const auto& d : definitions_) assembly_ += d + "\n";
  for (const auto& [set, used] : texCoordSets_)
    assembly_ += shaderModel3_ ? foundation::format("dcl_texcoord%i v%i\n", set, set) : foundation::format("dcl t%i\n", set);
  for (const auto& [unit, used] : samplers_) assembly_ += foundation::format("dcl_2d s%i\n", unit);
  for (const auto& b : body_) assembly_ += b + "\n";
  return true;
}

// Each call uses up a register and records the name in registerMap_, so call it once per constant.
std::string D3DAssemblyWriter::constantRegister(const std::string& name) {
  std::string reg = foundation::format("c%i", nextConstant_++);
  registerMap_.set(name, reg);
  return reg;
}

std::string D3DAssemblyWriter::literalRegister(const std::string& number) {
  auto found = literalIndex_.find(number);
  size_t index = found != literalIndex_.end() ? found->second : literals_.size();
  // With literalBase_ 3, literal 5 is c4.y: 3 + 5 / 4 = 4 and 5 % 4 = 1. A single letter is read
  // for all four components, so the number acts as a scalar.
  return foundation::format("c%zu.%c", size_t(literalBase_) + index / 4, "xyzw"[index % 4]);
}

std::string D3DAssemblyWriter::textureCoordinate(int set) {
  // Marks the set as used, so that convert() declares it.
  texCoordSets_[set] = true;
  return foundation::format(shaderModel3_ ? "v%i" : "t%i", set);
}

// Puts the Direct3D spelling of one ARB operand in out, which stays unchanged on failure. With
// destination set, constants and numbers are refused.
bool D3DAssemblyWriter::operand(const std::string& text, bool destination, std::string& out) {
  std::string t = trimmed(text);
  std::string sign;
  if (!t.empty() && t[0] == '-') {
    sign = "-";
    t = trimmed(t.substr(1));
  }
  if (t.empty()) return fail("empty operand");
  if (t[0] == '{') {
    if (destination) return fail("a constant cannot be written");
    auto it = vectorConstants_.find(t);
    if (it == vectorConstants_.end()) return fail("unknown vector constant '" + t + "'");
    out = sign + it->second;
    return true;
  }
  if (isNumber(t)) {
    if (destination) return fail("a number cannot be written");
    out = sign + literalRegister(t);
    return true;
  }
  std::string name, swizzle;
  splitSwizzle(t, name, swizzle);
  std::string reg;
  if (name == "result.color" || name == "oC0") {
    reg = "oC0";
  } else if (auto it = temporaries_.find(name); it != temporaries_.end()) {
    // Only names from a TEMP statement are found here. Nothing is added on first use, so an
    // undeclared name ends as an unknown operand.
    reg = it->second;
  } else if (auto c = constants_.find(name); c != constants_.end()) {
    if (destination) return fail("constant '" + name + "' cannot be written");
    reg = c->second;
  } else if (int set = bracketIndex(name, "fragment.texcoord"); set >= 0 && set < 8) {
    reg = textureCoordinate(set);
  } else if (int unit = bracketIndex(name, "texture"); unit >= 0 && unit < 16) {
    // Marks the sampler for a dcl_2d line. The limit of 16 units matches Direct3D's s0 to s15.
    samplers_[unit] = true;
    reg = foundation::format("s%i", unit);
  } else {
    return fail("unknown operand '" + t + "'");
  }
  out = sign + reg + (swizzle.empty() ? "" : "." + swizzle);
  return true;
}

bool D3DAssemblyWriter::instruction(const std::string& opcodeText, const std::vector<std::string>& args) {
  std::string opcode = opcodeText;
  bool saturate = false;
  if (opcode.size() > 4 && opcode.compare(opcode.size() - 4, 4, "_SAT") == 0) {
    saturate = true;
    opcode.resize(opcode.size() - 4);
  }
  const OpcodeMapping* mapping = nullptr;
  for (const auto& m : kOpcodes)
    if (opcode == m.arb) mapping = &m;
  if (!mapping) return fail("unsupported instruction '" + opcodeText + "'");
  // The loop below reads args up to index mapping->sources at most, which this check makes valid.
  if (args.size() < mapping->sources + 1) return fail("too few operands for '" + opcodeText + "'");

  std::vector<std::string> ops;
  std::string dest;
  if (!operand(args[0], true, dest)) return false;
  ops.push_back(dest);
  size_t sources = opcode == "TEX" ? 2 : mapping->sources;  // TEX's target name is dropped
  for (size_t i = 1; i <= sources; ++i) {
    std::string o;
    if (!operand(args[i], false, o)) return false;
    ops.push_back(o);
  }
  // Direct3D's cmp picks its first source where the test is >= 0.
  if (opcode == "CMP") std::swap(ops[2], ops[3]);
  // ARB's CMP picks its second source when the first is below 0, the reverse of Direct3D, so "CMP
  // r0, r1, r2, r3" is written "cmp r0, r1, r3, r2". ops[0] is the destination, which puts the two
  // choices at 2 and 3.
  std::string line = std::string(mapping->d3d) + (saturate ? "_sat" : "") + " " + ops[0];
  for (size_t i = 1; i < ops.size(); ++i) line += ", " + ops[i];
  body_.push_back(line);
  return true;
}
