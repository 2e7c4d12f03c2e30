/*
 * Prints and parses numbers in one shared C locale: format() and formatF() go through formatV(),
 * which switches the locale of the calling thread while it prints, and parseDouble() hands the
 * same locale directly to strtod_l.
 */
#include "platform/foundation/Format.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <vector>

namespace foundation {

namespace {

locale_t cLocale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

// Switches the calling thread to the C locale for the lifetime of the scope.
class CLocaleScope {
 public:
  CLocaleScope() : previous_(uselocale(cLocale())) {}
  ~CLocaleScope() { uselocale(previous_); }

 private:
  locale_t previous_;
};

}  // namespace

std::string formatV(const char* fmt, va_list args) {
  CLocaleScope scope;
  char stackBuf[256];
  va_list copy;
  // The first vsnprintf uses up its argument list, so it gets a copy and `args` stays fresh for a
  // second pass. A result of 255 bytes still fits the stack buffer; 256 bytes need the heap,
  // because the terminator takes one more.
  va_copy(copy, args);
  int n = std::vsnprintf(stackBuf, sizeof stackBuf, fmt, copy);
  va_end(copy);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof stackBuf) return std::string(stackBuf, size_t(n));
  std::vector<char> buf(size_t(n) + 1);
  std::vsnprintf(buf.data(), buf.size(), fmt, args);
  return std::string(buf.data(), size_t(n));
}

std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string s = formatV(fmt, args);
  va_end(args);
  return s;
}

std::string formatF(double value) { return format("%f", value); }

double parseDouble(const char* text, char** end) { return strtod_l(text, end, cLocale()); }

}  // namespace foundation
