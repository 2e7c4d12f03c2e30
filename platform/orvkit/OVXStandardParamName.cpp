// Standard host-value names.
#include "platform/orvkit/OVXStandardParamName.h"

#include "platform/foundation/Format.h"

namespace orvkit {

// Kind 512 with index 3 passes the second test and gives "Color Picker 4"; index 4 fails both
// tests and reaches the empty return.
std::string OVXStandardParamName(int64_t kind, int64_t index) {
  if (kind == kOVXParamKindSlider && index >= 0 && index < 8) return foundation::format("Slider %i", int(index + 1));
  if (kind == kOVXParamKindColorPicker && index >= 0 && index < 4)
    return foundation::format("Color Picker %i", int(index + 1));
  return std::string();
}

}  // namespace orvkit
