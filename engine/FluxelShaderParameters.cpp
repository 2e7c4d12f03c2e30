/*
 * Packs the output size and the host's slider and colour values into consecutive four-lane
 * entries. Host values are read by slot number first; then only the slots the tree marks active
 * are written, so each position matches the operand names FluxelTree hands out for the same slots.
 */
#include "engine/FluxelShaderParameters.h"

#include <cmath>

#include "engine/FluxelNode.h"
#include "engine/FluxelTree.h"
#include "platform/orvkit/OVXRenderContext.h"
#include "platform/orvkit/OVXStandardParamName.h"

int32_t FluxelShaderParameters::fill(Entries& entries, const FluxelTree& tree, const orvkit::OVXRenderContext* context,
                                     KRRect outputRect) {
  entries = {};
  double sliders[8] = {};
  KRRGBA pickers[4] = {};
  if (context) {
    for (int i = 0; i < 8; ++i) {
      const double v = context->doubleValueForParameterNamed(orvkit::OVXStandardParamName(orvkit::kOVXParamKindSlider, i))
                           .value_or(0.0);
      sliders[i] = std::isfinite(v) ? v : 0.0;
    }
    for (int i = 0; i < 4; ++i)
      pickers[i] = context->rgbaValueForParameterNamed(orvkit::OVXStandardParamName(orvkit::kOVXParamKindColorPicker, i))
                       .value_or(KRZeroRGBA);
  }
  const double w = outputRect.size.width, h = outputRect.size.height;
  entries[0] = {w, h, w != 0 ? 1.0 / w : 0.0, h != 0 ? 1.0 / h : 0.0};

  float lanes[8] = {};
  int active = 0;
  // Active sliders close up without gaps: with only slots 2 and 5 active, slot 2 goes to lane 0
  // and slot 5 to lane 1, which the tree names slide1.x and slide1.y.
  for (int32_t slot = 1; slot <= 8; ++slot)
    if (tree.sliderIsActive(slot)) lanes[active++] = float(sliders[slot - 1]);
  // Entry 0 holds the image size, so counting starts at 1; five sliders and two pickers give 1 + 2
  // + 2 = 5.
  int32_t count = 1;
  if (active >= 1) entries[size_t(count++)] = {lanes[0], lanes[1], lanes[2], lanes[3]};
  if (active >= 5) entries[size_t(count++)] = {lanes[4], lanes[5], lanes[6], lanes[7]};
  for (int32_t slot = 1; slot <= 4; ++slot)
    if (tree.colorPickerIsActive(slot)) {
      const KRRGBA& c = pickers[slot - 1];
      entries[size_t(count++)] = {c.r, c.g, c.b, c.a};
    }
  return count;
}
