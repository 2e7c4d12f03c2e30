// FluxelScalarLiteral: a number as the operand of a scalar instruction (POW).
//
// Written as the plain "%f" literal of the program text ("POW t.x, t.x,
// 3.000000"); the imaging layer gives such operands the component suffix that
// strict GL parsers want when it compiles the program. Non-finite values get
// the finite stand-ins of FluxelProgramTemplate. Used by the colour-space,
// Cineon, curve and three-way nodes.
#pragma once

#include <string>

#include "nodes/operators/FluxelProgramTemplate.h"

struct FluxelScalarLiteral {
  static std::string number(double v) { return FluxelProgramTemplate::number(v); }
  static std::string number12(double v) { return FluxelProgramTemplate::number12(v); }
  static std::string text(const char* literal) { return std::string(literal); }
};
