// Single-precision evaluation of closure programs.
#include "platform/kiron/ClosureEvaluator.h"

#include <cmath>
#include <vector>

namespace kiron {

namespace {

// The test is written as a negation so that NaN, for which every comparison is false, becomes 0
// instead of passing through.
float saturate(float v) { return !(v > 0.0f) ? 0.0f : v > 1.0f ? 1.0f : v; }

Vec4 splat(float v) { return {v, v, v, v}; }

template <class F>
Vec4 each(const Vec4& a, F f) {
  return {f(a[0]), f(a[1]), f(a[2]), f(a[3])};
}

template <class F>
Vec4 each2(const Vec4& a, const Vec4& b, F f) {
  return {f(a[0], b[0]), f(a[1], b[1]), f(a[2], b[2]), f(a[3], b[3])};
}

// Computes all four components without regard to the write mask or saturation, which run applies
// afterwards. Scalar operations read only component 0, which the operand's swizzle has already
// selected, and repeat the result in all four, so any masked component receives it.
Vec4 compute(ClosureOp op, const Vec4& a, const Vec4& b, const Vec4& c) {
  switch (op) {
    case ClosureOp::ABS: return each(a, [](float x) { return std::fabs(x); });
    case ClosureOp::ADD: return each2(a, b, [](float x, float y) { return x + y; });
    case ClosureOp::SUB: return each2(a, b, [](float x, float y) { return x - y; });
    case ClosureOp::MUL: return each2(a, b, [](float x, float y) { return x * y; });
    // When the comparison fails the second operand is returned, so MAX and MIN both give y if x is
    // NaN.
    case ClosureOp::MAX: return each2(a, b, [](float x, float y) { return x > y ? x : y; });
    case ClosureOp::MIN: return each2(a, b, [](float x, float y) { return x < y ? x : y; });
    case ClosureOp::SGE: return each2(a, b, [](float x, float y) { return x >= y ? 1.0f : 0.0f; });
    case ClosureOp::SLT: return each2(a, b, [](float x, float y) { return x < y ? 1.0f : 0.0f; });
    case ClosureOp::MAD: return {a[0] * b[0] + c[0], a[1] * b[1] + c[1], a[2] * b[2] + c[2], a[3] * b[3] + c[3]};
    case ClosureOp::LRP: {
      Vec4 r;
      // a is the weight of b: with a = 0.25, b = 8 and c = 4 the result is 2 + 3 = 5.
      for (int i = 0; i < 4; ++i) r[i] = a[i] * b[i] + (1.0f - a[i]) * c[i];
      return r;
    }
    case ClosureOp::CMP: {
      Vec4 r;
      // Only values strictly below zero choose b; zero, negative zero and NaN choose c.
      for (int i = 0; i < 4; ++i) r[i] = a[i] < 0.0f ? b[i] : c[i];
      return r;
    }
    case ClosureOp::MOV: return a;
    case ClosureOp::FLR: return each(a, [](float x) { return std::floor(x); });
    // Subtracting the floor keeps the result non-negative for negative input: -0.25 gives -0.25 -
    // (-1) = 0.75.
    case ClosureOp::FRC: return each(a, [](float x) { return x - std::floor(x); });
    case ClosureOp::DP3: return splat(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
    case ClosureOp::DP4: return splat(a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]);
    // The fourth component of a is ignored and treated as 1, so b[3] is added unscaled.
    case ClosureOp::DPH: return splat(a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + b[3]);
    case ClosureOp::DST: return {1.0f, a[1] * b[1], a[2], b[3]};
    case ClosureOp::XPD: return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0], 0.0f};
    case ClosureOp::RCP: return splat(1.0f / a[0]);
    // The absolute value lets negative input through: -4 gives 0.5 rather than NaN.
    case ClosureOp::RSQ: return splat(1.0f / std::sqrt(std::fabs(a[0])));
    case ClosureOp::EX2: return splat(std::exp2(a[0]));
    case ClosureOp::LG2: return splat(std::log2(a[0]));
    case ClosureOp::POW: return splat(std::pow(a[0], b[0]));
    case ClosureOp::SIN: return splat(std::sin(a[0]));
    case ClosureOp::COS: return splat(std::cos(a[0]));
    case ClosureOp::SCS: return {std::cos(a[0]), std::sin(a[0]), 0.0f, 0.0f};
  }
  return {};
}

}  // namespace

// Loads sliders and picked colours into a fresh register file, executes the instructions in order
// and returns one register as the colour. Each call has its own registers, so nothing carries over
// between runs. Register, slot and swizzle indices are used unchecked, so the program must be
// valid for the inputs given.
KRRGBA ClosureEvaluator::run(const ClosureProgram& program, const ClosureInputs& inputs) {
  std::vector<Vec4> registers(program.registers.size());
  for (size_t i = 0; i < program.registers.size(); ++i) {
    const ClosureRegister& reg = program.registers[i];
    if (reg.kind == ClosureRegisterKind::Slider) {
      // Slots count from 1, so slot 1 reads sliders[0] and a slot of 0 would be out of range. The
      // value fills all four components.
      registers[i] = splat(static_cast<float>(inputs.sliders[reg.slot - 1]));
    } else if (reg.kind == ClosureRegisterKind::ColorPicker) {
      const KRRGBA& p = inputs.pickers[reg.slot - 1];
      registers[i] = {float(p.r), float(p.g), float(p.b), float(p.a)};
    }
  }
  auto read = [&](const ClosureOperand& operand) {
    const Vec4& v = operand.isConstant ? operand.constant : registers[operand.reg];
    Vec4 r;
    // The swizzle picks the source component first and the sign is applied to it, so a negated
    // operand negates all four.
    for (int i = 0; i < 4; ++i) r[i] = operand.negate ? -v[operand.swizzle[i]] : v[operand.swizzle[i]];
    return r;
  };
  for (const ClosureInstruction& in : program.instructions) {
    // Sources are copied out before anything is written, so an instruction may read its own
    // destination: swapping x and y of (1, 2) through a swizzle gives (2, 1).
    Vec4 a = in.srcCount > 0 ? read(in.src[0]) : Vec4{};
    Vec4 b = in.srcCount > 1 ? read(in.src[1]) : Vec4{};
    Vec4 c = in.srcCount > 2 ? read(in.src[2]) : Vec4{};
    Vec4 result = compute(in.op, a, b, c);
    Vec4& dst = registers[in.dst];
    // Bit 0 of the mask is x and bit 3 is w. A mask of 5 writes x and z, and the other two keep
    // their earlier values.
    for (int i = 0; i < 4; ++i)
      if (in.writeMask & (1u << i)) dst[i] = in.saturate ? saturate(result[i]) : result[i];
  }
  // A negative index means the program names no result register.
  if (program.resultRegister < 0) return KRZeroRGBA;
  const Vec4& r = registers[program.resultRegister];
  return KRRGBA{r[0], r[1], r[2], r[3]};
}

}  // namespace kiron
