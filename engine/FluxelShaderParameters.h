// FluxelShaderParameters: the program.local values of a generated program,
// in the order its prologue declares them.
//
//   local[0]      imageInfo: (width, height, 1/width, 1/height) of the output
//                 rectangle (0 for the reciprocal of a zero dimension)
//   local[1]      slide1: the values of the first four active slider slots,
//                 in slot order (single precision; lanes without one hold 0)
//   local[2]      slide2: active slider slots five to eight (only when five or
//                 more are active)
//   local[k...]   pick1..pickm: the colours of the active picker slots, in slot order
//
// Host values come from the render context under the standard names
// ("Slider 1".., "Color Picker 1"..); a NaN or infinite slider counts as 0,
// and without a context every value is 0. Called by the render engine.
#pragma once

#include <array>
#include <cstdint>

#include "platform/kiron/KRTypes.h"

class FluxelTree;

namespace orvkit {
class OVXRenderContext;
}

class FluxelShaderParameters {
 public:
  static constexpr int kCapacity = 32;
  using Entries = std::array<std::array<double, 4>, kCapacity>;

  // Fills `entries` and answers how many are used (at most 7).
  static int32_t fill(Entries& entries, const FluxelTree& tree, const orvkit::OVXRenderContext* context,
                      KRRect outputRect);
};
