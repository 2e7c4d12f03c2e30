// FluxelProgramTemplate: fills an instruction template whose placeholders
// ("%@" for names and texts, "%f" and "%.12f" for numbers) take the given
// arguments in order. Numbers are passed already rendered (number(),
// number12()), so a template reads exactly like the program text it makes.
// Used by the compositing, generator, keyer and matte nodes.
#pragma once

#include <initializer_list>
#include <string>

class FluxelProgramTemplate {
 public:
  // Replaces each placeholder in turn; a missing argument leaves it empty.
  static std::string fill(const char* pattern, std::initializer_list<std::string> args);
  // C-locale "%f" of a finite stand-in for the value (±FLT_MAX for
  // ±infinity, 0 for NaN): program text cannot carry "inf" or "nan".
  static std::string number(double value);
  // The same with twelve decimals ("%.12f").
  static std::string number12(double value);
  // The name without its swizzle ("var3.x" → "var3").
  static std::string base(const std::string& name);
  // The swizzle behind the first "." ("var3.x" → "x"), or "".
  static std::string swizzle(const std::string& name);
};
