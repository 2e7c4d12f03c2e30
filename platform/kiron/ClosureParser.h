// ClosureParser: closure-form program text to a ClosureProgram.
//
// Accepts the instructions the operator nodes emit (and the rest of the ARB
// arithmetic set): opcode with optional "_SAT", a destination with an optional
// write mask, sources with optional "-", a one- or four-letter swizzle
// (xyzw or rgba), "%f" numbers and brace vectors of one to four numbers.
// "#" comments, "TEMP" lines and "OPTION" lines are allowed. Anything else
// (texture reads, unknown registers, writes to host values) is an error whose
// message names the statement.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/kiron/ClosureProgram.h"

namespace kiron {

class ClosureParser {
 public:
  // Throws KironError (kKRError_BadData) with the reason.
  static ClosureProgram parse(std::string_view text);

 private:
  explicit ClosureParser(ClosureProgram& program) : program_(program) {}
  void parseStatement(std::string_view statement);
  void parseInstruction(std::string_view opcode, std::string_view operands);
  ClosureOperand parseSource(std::string_view text);
  void parseDestination(std::string_view text, ClosureInstruction& instruction);
  int registerFor(std::string_view name, bool forWriting);

  ClosureProgram& program_;
  std::unordered_map<std::string, int> registerIndex_;  // name -> index in program_.registers
};

}  // namespace kiron
