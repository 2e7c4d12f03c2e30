// OVXStandardParamName: the names under which hosts hand host values to a
// render context: kind 256 with slider index 0-7 gives "Slider 1" to
// "Slider 8", kind 512 with colour-picker index 0-3 "Color Picker 1" to
// "Color Picker 4". Any other kind or index gives the empty string.
#pragma once

#include <cstdint>
#include <string>

namespace orvkit {

constexpr int64_t kOVXParamKindSlider = 256;
constexpr int64_t kOVXParamKindColorPicker = 512;

std::string OVXStandardParamName(int64_t kind, int64_t index);

}  // namespace orvkit
