// ARBProgramNormalizer: adapts fragment-program text to strict GL parsers.
//
// Scalar instructions (POW, RCP, RSQ, EX2, LG2, SIN, COS, SCS) take scalar
// operands, and some implementations (Mesa among them) accept a literal
// number there only with a component suffix: "POW t.x, t.x, 3.0" is refused
// while "POW t.x, t.x, {3.0}.x" compiles. Program text everywhere else keeps
// the plain form; the shader layer rewrites such operands just before it
// hands the text to GL. Everything else passes through byte for byte.
#pragma once

#include <string>
#include <string_view>

namespace kiron {

class ARBProgramNormalizer {
 public:
  // The text with every bare number operand of a scalar instruction written
  // as a one-component vector with its x taken.
  static std::string normalize(std::string_view program);
};

}  // namespace kiron
