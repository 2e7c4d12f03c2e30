// ClosureProgram: a parsed closure-form program, ready for the evaluator.
//
// The closure form is ARB fragment program text without declarations whose
// every operand is a constant or a host value: "!!ARBfp1.0", instructions, a
// final "MOV r1, ...;" and "END". Registers are r%i and temp%i (written and
// read; unwritten ones read as zero), s1-s8 (slider values, read-only, the
// same value in all four components) and v1-v4 (colour pickers, read-only).
// The result is r1.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kiron {

enum class ClosureOp {
  ABS, ADD, CMP, COS, DP3, DP4, DPH, DST, EX2, FLR, FRC, LG2, LRP, MAD, MAX, MIN, MOV, MUL, POW, RCP, RSQ, SCS,
  SGE, SIN, SLT, SUB, XPD
};

using Vec4 = std::array<float, 4>;

struct ClosureOperand {
  bool isConstant = false;
  int reg = -1;                       // register index when not constant
  Vec4 constant{};                    // value when constant
  std::array<uint8_t, 4> swizzle{0, 1, 2, 3};
  bool negate = false;
};

struct ClosureInstruction {
  ClosureOp op = ClosureOp::MOV;
  bool saturate = false;
  int dst = -1;
  uint8_t writeMask = 0xF;            // bit i: component i written
  std::array<ClosureOperand, 3> src{};
  int srcCount = 0;
};

// Kinds of registers.
enum class ClosureRegisterKind { Temporary, Slider, ColorPicker };

struct ClosureRegister {
  std::string name;
  ClosureRegisterKind kind = ClosureRegisterKind::Temporary;
  int slot = 0;                       // 1-8 sliders, 1-4 pickers
};

struct ClosureProgram {
  std::vector<ClosureInstruction> instructions;
  std::vector<ClosureRegister> registers;
  int resultRegister = -1;            // r1, or -1 when the program never names it
};

}  // namespace kiron
