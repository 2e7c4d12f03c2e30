/*
 * Builds program text by copying a pattern and swapping placeholders for ready-made strings, and
 * splits variable names at their first dot.
 */
#include "nodes/operators/FluxelProgramTemplate.h"

#include <cstring>

#include "nodes/operators/FluxelOperatorNode.h"
#include "platform/foundation/Format.h"

std::string FluxelProgramTemplate::fill(const char* pattern, std::initializer_list<std::string> args) {
  static const char* const kPlaceholders[] = {"%@", "%.12f", "%f"};
  std::string out;
  auto next = args.begin();
  for (const char* p = pattern; *p;) {
    size_t matched = 0;
    if (*p == '%')
      for (const char* ph : kPlaceholders)
        if (std::strncmp(p, ph, std::strlen(ph)) == 0) {
          matched = std::strlen(ph);
          break;
        }
    // A percent sign that starts none of the listed placeholders, such as the one in "%d", is
    // copied as ordinary text.
    if (!matched) {
      out += *p++;
      continue;
    }
    // Arguments left over at the end are ignored, and inserted text is not scanned again, so a
    // "%f" inside an argument stays as it is.
    if (next != args.end()) out += *next++;
    p += matched;
  }
  return out;
}

std::string FluxelProgramTemplate::number(double value) {
  return foundation::format("%f", FluxelOperatorNode::finiteForProgram(value));
}

std::string FluxelProgramTemplate::number12(double value) {
  return foundation::format("%.12f", FluxelOperatorNode::finiteForProgram(value));
}

std::string FluxelProgramTemplate::base(const std::string& name) { return name.substr(0, name.find('.')); }

std::string FluxelProgramTemplate::swizzle(const std::string& name) {
  const size_t dot = name.find('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}
