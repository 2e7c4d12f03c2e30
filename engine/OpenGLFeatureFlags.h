// OpenGLFeatureFlags: the feature-flag bytes of an OpenGLCapsRecord and the
// version rule they depend on.
//
// OpenGLCapsProbe calls these once it has a renderer's version and extension
// strings. A flag is set when the extension string names the extension, when
// it names the flag's alternative extension, or when the renderer's version
// (or GL_ARB_imaging) already includes the feature.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/OpenGLCaps.h"

class OpenGLFeatureFlags {
 public:
  // Binary-coded version of a GL_VERSION text: "2.1 Mesa" is 0x0210, "1.4" is
  // 0x0140. Digits and points are read from the start; the first three digits
  // fill the hundreds, tens and units nibbles, later digits add nothing. A text
  // that starts with anything else is 0.
  static uint16_t versionBCD(std::string_view versionText);

  // True when the blank-separated extension list names `name` as a whole word.
  static bool hasExtension(std::string_view extensions, std::string_view name);

  // Writes every feature-flag byte of `record` (1 or 0).
  static void apply(OpenGLCapsRecord& record, std::string_view extensions, uint16_t versionBCD);
};
