// Colour text parsing.
#include "platform/orvkit/KRRGBAFromNSString.h"

#include <cctype>
#include <cstdlib>
#include <vector>

#include "platform/foundation/Format.h"

namespace {

// The casts to unsigned char matter: the cctype functions are undefined for negative values, which
// bytes above 127 may have as plain char.
std::string lowerTrimmed(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  std::string s = text.substr(b, e - b);
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::optional<KRRGBA> parseHex(const std::string& digits) {
  for (char c : digits)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
  size_t n = digits.size();
  if (n != 3 && n != 4 && n != 6 && n != 8) return std::nullopt;
  // Three or four digits mean one per channel; six or eight mean two, so "80" is 128/255.
  size_t width = n <= 4 ? 1 : 2;
  double scale = width == 1 ? 15.0 : 255.0;
  // Alpha stays 1 when the text has no digits for it: "f80" gives 15/15, 8/15, 0/15 and 1.
  double v[4] = {1, 1, 1, 1};
  for (size_t i = 0; i < n / width; ++i) v[i] = std::strtol(digits.substr(i * width, width).c_str(), nullptr, 16) / scale;
  return KRRGBA{v[0], v[1], v[2], v[3]};
}

std::optional<KRRGBA> parseNumbers(std::string s) {
  // "rgba" is tried first, since "rgb" also matches it and would leave a stray "a" before the
  // numbers.
  for (const char* prefix : {"rgba", "rgb"})
    if (s.rfind(prefix, 0) == 0) {
      s = s.substr(std::string(prefix).size());
      break;
    }
  size_t b = s.find_first_not_of(" \t\r\n");
  size_t e = s.find_last_not_of(" \t\r\n");
  if (b == std::string::npos) return std::nullopt;
  s = s.substr(b, e - b + 1);
  const std::string open = "{([", close = "})]";
  // The position in open selects the one closing bracket accepted, so "(1 2 3]" is refused.
  size_t kind = open.find(s.front());
  if (kind != std::string::npos) {
    if (s.size() < 2 || s.back() != close[kind]) return std::nullopt;
    s = s.substr(1, s.size() - 2);
  }
  std::vector<double> values;
  const char* p = s.c_str();
  while (true) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    if (!*p) break;
    char* end = nullptr;
    double v = foundation::parseDouble(p, &end);
    if (end == p) return std::nullopt;
    values.push_back(v);
    p = end;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    // One comma may follow each number, the last included: "1,2,3," gives three values.
    if (*p == ',') ++p;
  }
  // Values are used without scaling or clamping. No numbers, two, or more than four match no form.
  switch (values.size()) {
    case 1: return KRRGBA{values[0], values[0], values[0], 1.0};
    case 3: return KRRGBA{values[0], values[1], values[2], 1.0};
    case 4: return KRRGBA{values[0], values[1], values[2], values[3]};
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<KRRGBA> KRRGBAParseString(const std::string& text) {
  std::string s = lowerTrimmed(text);
  if (s.empty()) return std::nullopt;
  if (s.front() == '#') return parseHex(s.substr(1));
  if (s == "black") return KRRGBA{0, 0, 0, 1};
  if (s == "white") return KRRGBA{1, 1, 1, 1};
  if (s == "red") return KRRGBA{1, 0, 0, 1};
  if (s == "green") return KRRGBA{0, 1, 0, 1};
  if (s == "blue") return KRRGBA{0, 0, 1, 1};
  if (s == "clear") return KRRGBA{0, 0, 0, 0};
  return parseNumbers(s);
}

KRRGBA KRRGBAFromNSString(const std::string& text) { return KRRGBAParseString(text).value_or(KRZeroRGBA); }

// Six decimals are kept, so a third is written as 0.333333 and reads back rounded.
std::string NSStringFromKRRGBA(KRRGBA c) { return foundation::format("%f %f %f %f", c.r, c.g, c.b, c.a); }
