// KironCapsIdentifier: the stable 32-bit identifiers the capability provider
// gives displays and renderers, derived from their names so that they stay the
// same from one run to the next.
#pragma once

#include <cstdint>
#include <string>

class KironCapsIdentifier {
 public:
  // FNV-1a of `name`, never 0.
  static uint32_t of(const std::string& name);
};
