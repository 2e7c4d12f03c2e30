// ClosureEvaluator: runs a ClosureProgram on the CPU in single precision,
// with the instruction semantics of ARB_fragment_program, so that a constant
// pass gives the colour the GPU would have drawn.
#pragma once

#include <array>

#include "platform/kiron/ClosureProgram.h"
#include "platform/kiron/KRTypes.h"

namespace kiron {

// Host values of one evaluation: sliders s1-s8 and colour pickers v1-v4.
struct ClosureInputs {
  std::array<double, 8> sliders{};
  std::array<KRRGBA, 4> pickers{};
};

class ClosureEvaluator {
 public:
  // The value of r1 after the program ran (zero when it never writes r1).
  static KRRGBA run(const ClosureProgram& program, const ClosureInputs& inputs);
};

}  // namespace kiron
