// FluxelHostValueSlots: the tree's use counts of host-value slots.
//
// Sliders 1-8, colour pickers 1-4 and images 1-9 (texture units of source
// nodes); entry 0 counts nodes that are off and is never "in use". Each kind
// also remembers the number it handed out last, from which it proposes the
// number of the next new node. Counts saturate at 0 and 127 instead of
// wrapping, so a slot in use never reads as free.
//
// Owned by FluxelTree, which forwards its slot operations here; slot numbers
// outside the arrays are ignored (inactive).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class FluxelHostValueSlots {
 public:
  static constexpr int kSliderCount = 8;
  static constexpr int kColorPickerCount = 4;
  static constexpr int kImageCount = 9;
  static constexpr int kMaxProposedImage = 7;

  using SliderCounts = std::array<int8_t, kSliderCount + 1>;
  using ColorPickerCounts = std::array<int8_t, kColorPickerCount + 1>;
  using ImageCounts = std::array<int8_t, kImageCount + 1>;

  int32_t incrementSliderCount() { return propose(lastSlider_, kSliderCount); }
  int32_t sliderCount() const { return lastSlider_; }
  void activateSlider(int32_t n) { adjust(sliders_.data(), sliders_.size(), n, +1); }
  void deactivateSlider(int32_t n) { adjust(sliders_.data(), sliders_.size(), n, -1); }
  bool sliderIsActive(int32_t n) const { return active(sliders_.data(), sliders_.size(), n); }

  int32_t incrementColorPickerCount() { return propose(lastColorPicker_, kColorPickerCount); }
  int32_t colorPickerCount() const { return lastColorPicker_; }
  void activateColorPicker(int32_t n) { adjust(colorPickers_.data(), colorPickers_.size(), n, +1); }
  void deactivateColorPicker(int32_t n) { adjust(colorPickers_.data(), colorPickers_.size(), n, -1); }
  bool colorPickerIsActive(int32_t n) const { return active(colorPickers_.data(), colorPickers_.size(), n); }

  int32_t incrementImageCount() { return propose(lastImage_, kMaxProposedImage); }
  int32_t imageCount() const { return lastImage_; }
  bool activateImage(int32_t n) {
    adjust(images_.data(), images_.size(), n, +1);
    return true;
  }
  void deactivateImage(int32_t n) { adjust(images_.data(), images_.size(), n, -1); }
  bool imageIsActive(int32_t n) const { return active(images_.data(), images_.size(), n); }

  // Each last number becomes the highest slot in use, or 0.
  void updateLastNumbers();
  // Copies the given counts (a null array leaves the tree's), then the last numbers.
  void setHostValues(const SliderCounts* sliders, const ColorPickerCounts* pickers, const ImageCounts* images,
                     int32_t lastImage, int32_t lastSlider, int32_t lastColorPicker);

  const SliderCounts& sliders() const { return sliders_; }
  const ColorPickerCounts& colorPickers() const { return colorPickers_; }
  const ImageCounts& images() const { return images_; }

 private:
  static int32_t propose(int32_t& last, int32_t max);
  static void adjust(int8_t* counts, size_t size, int32_t n, int delta);
  static bool active(const int8_t* counts, size_t size, int32_t n) {
    return n > 0 && size_t(n) < size && counts[n] > 0;
  }
  static int32_t highestInUse(const int8_t* counts, size_t size);

  int32_t lastImage_ = 0;
  int32_t lastSlider_ = 0;
  int32_t lastColorPicker_ = 0;
  SliderCounts sliders_{};
  ColorPickerCounts colorPickers_{};
  ImageCounts images_{};
};
