/*
 * Shared arithmetic for the three slot kinds. Proposing a number only advances the remembered last
 * number; use counts change separately, through activation.
 */
#include "engine/FluxelHostValueSlots.h"

int32_t FluxelHostValueSlots::propose(int32_t& last, int32_t max) {
  // With max 8, a last number of 7 gives 8, then 0, then 1.
  last = (last + 1 <= max) ? last + 1 : 0;
  return last;
}

void FluxelHostValueSlots::adjust(int8_t* counts, size_t size, int32_t n, int delta) {
  if (n < 0 || size_t(n) >= size) return;
  const int next = int(counts[n]) + delta;
  // A step that would leave 0 to 127 is dropped, keeping the old count.
  if (next >= 0 && next <= 127) counts[n] = int8_t(next);
}

int32_t FluxelHostValueSlots::highestInUse(const int8_t* counts, size_t size) {
  // Stopping above entry 0 also keeps the unsigned index from wrapping.
  for (size_t n = size - 1; n > 0; --n)
    if (counts[n] > 0) return int32_t(n);
  return 0;
}

void FluxelHostValueSlots::updateLastNumbers() {
  lastImage_ = highestInUse(images_.data(), images_.size());
  lastSlider_ = highestInUse(sliders_.data(), sliders_.size());
  lastColorPicker_ = highestInUse(colorPickers_.data(), colorPickers_.size());
}

void FluxelHostValueSlots::setHostValues(const SliderCounts* sliders, const ColorPickerCounts* pickers,
                                         const ImageCounts* images, int32_t lastImage, int32_t lastSlider,
                                         int32_t lastColorPicker) {
  if (sliders) sliders_ = *sliders;
  if (pickers) colorPickers_ = *pickers;
  if (images) images_ = *images;
  // Taken as given, not derived from the counts.
  lastImage_ = lastImage;
  lastSlider_ = lastSlider;
  lastColorPicker_ = lastColorPicker;
}
