// ECMAScriptTranslator: ARB fragment-program text to ECMAScript statements.
//
// Every ARB register becomes four script variables, one per channel ("var1"
// becomes var1r, var1g, var1b, var1a), and every instruction becomes one
// assignment per channel of its write mask:
//
//     MUL var1.rg, var2, var3;   ->   var1r = var2r * var3r;
//                                     var1g = var2g * var3g;
//
// The statements compute what the program computes: EX2 and LG2 are base 2,
// CMP tests "less than zero", "_SAT" clamps to 0..1, x/y/z/w swizzles and masks
// are channels r/g/b/a, a one-letter source swizzle replicates, brace vectors
// give their component, and an instruction that reads its own destination
// computes every channel before it writes any.
#pragma once

#include <string>
#include <vector>

// Translates program text; statements it cannot translate are logged and left out.
std::string ConvertARBFragmentProgramIntermediateToECMAScript(const std::string& program);

class ECMAScriptTranslator {
 public:
  std::string translate(const std::string& program);

 private:
  enum class Kind { TwoOperand, Ternary, MultiplyAdd, Move, Function, Dot3, Dot4, Fraction, Interpolate,
                    Reciprocal, ReciprocalSqrt, SetOnGreaterEqual, SetOnLess, Declaration };
  struct Opcode {
    const char* name;
    Kind kind;
    const char* text;  // operator, function or declaration word
    int minArguments;  // counting the destination
  };

  static const Opcode* lookUp(const std::string& lowerOpcode);
  static std::string programBody(const std::string& program);
  void translateStatement(const std::string& statement);
  void writeDeclaration(const Opcode& op, const std::vector<std::string>& args);
  void writeAssignment(const Opcode& op, bool saturate, const std::vector<std::string>& args);
  std::string expression(const Opcode& op, const std::vector<std::string>& args, int channel) const;

  std::string out_;
};
