// Program-text helpers of the tone, levels, video transfer and channel-mixer
// nodes: template filling (see FluxelProgramTemplate) and numbers that stay
// usable in program text.
//
// A number written into a program must be one the program compiler reads as
// a finite float: "%f" of infinity or NaN is "inf"/"nan", and a finite double
// beyond the float range would overflow. number() gives the nearest finite
// limit instead (±FLT_MAX, 0 for NaN), so a gamma of 0 gives the steepest
// power a float can express rather than a rejected program.
#pragma once

#include <initializer_list>
#include <string>

namespace tonetext {

// C-locale "%f" of the value, limited to ±FLT_MAX (NaN reads 0).
std::string number(double value);
// The value limited as number() does.
double finiteLimit(double value);
// Fills "%@"/"%f" placeholders in turn (FluxelProgramTemplate::fill).
std::string fill(const char* pattern, std::initializer_list<std::string> args);
// Whether a variable name carries a swizzle ("var2.x").
inline bool dotted(const std::string& name) { return name.find('.') != std::string::npos; }
// `name` followed by `mask`, or `name` alone when it already has a swizzle
// (a single-channel variable cannot take a second one).
inline std::string masked(const std::string& name, const char* mask) { return dotted(name) ? name : name + mask; }

}  // namespace tonetext
