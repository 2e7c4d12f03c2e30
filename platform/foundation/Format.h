// printf-style formatting in the C locale, whatever the process locale is.
//
// Program text, documents and descriptions carry numbers as "%f" (six decimals),
// "%.12f", "%.14g", "%.0f", "%i", "%lu" and so on; a comma-decimal user locale
// must never change them. These functions give printf's exact results ("inf",
// "nan", "-0.000000") with '.' as the decimal point.
#pragma once

#include <cstdarg>
#include <string>

namespace foundation {

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string formatV(const char* fmt, va_list args);

// The "%f" rendering of a number, the form program text uses.
std::string formatF(double value);

// strtod in the C locale: parses a number written by `format`.
double parseDouble(const char* text, char** end = nullptr);

}  // namespace foundation
