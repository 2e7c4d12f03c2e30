/*
 * Limits numbers to the float range before rendering them, and leaves template filling to
 * FluxelProgramTemplate.
 */
#include "nodes/operators/FluxelToneProgramText.h"

#include <cfloat>
#include <cmath>

#include "nodes/operators/FluxelProgramTemplate.h"
#include "platform/foundation/Format.h"

namespace tonetext {

double finiteLimit(double value) {
  // NaN compares false with both limits below, so without its own test it would be returned
  // unchanged.
  if (std::isnan(value)) return 0.0;
  if (value > double(FLT_MAX)) return double(FLT_MAX);
  if (value < -double(FLT_MAX)) return -double(FLT_MAX);
  return value;
}

std::string number(double value) { return foundation::format("%f", finiteLimit(value)); }

std::string fill(const char* pattern, std::initializer_list<std::string> args) {
  return FluxelProgramTemplate::fill(pattern, args);
}

}  // namespace tonetext
