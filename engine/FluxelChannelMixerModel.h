// FluxelChannelMixerModel: the nine weights that the Channel Mixer node shows
// in its matrix entry view, and the edits that view reports.
//
// Owned by the node, lock-guarded. The node pushes its weights with
// setMixerFieldValues; the view reads them, and reports user edits through
// the edit operations, which reach the delegate (the node, not held) only
// while one is set.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "engine/FluxelEditorServices.h"
#include "engine/FluxelGraphTypes.h"
#include "platform/foundation/Object.h"

class FluxelChannelMixerModel : public foundation::Object {
 public:
  static constexpr float kDefaultHeight = 82.0f;  // the view's preferred height in points
  static constexpr float kDefaultWidth = 210.0f;  // the width the node makes its view

  static float defaultHeight() { return kDefaultHeight; }

  // `showRGBLabels`: whether the rows are labelled "red", "green", "blue"
  // (the Channel Mixer's grid); a plain 3x3 grid has no labels.
  explicit FluxelChannelMixerModel(FluxelRect frame = {{0, 0}, {kDefaultWidth, kDefaultHeight}},
                                   bool showRGBLabels = true);

  FluxelRect frame() const { return frame_; }
  bool showsRowLabels() const { return showsRowLabels_; }
  void setDelegate(FluxelChannelMixerDelegate* delegate);

  // Nine weights in row order (entry 3 * row + column); the array is copied.
  void setMixerFieldValues(const float* values);
  std::array<float, 9> mixerFieldValues() const;
  uint64_t displayRevision() const;

  // From the view: a cell starts scrubbing; a cell's value was set (with the
  // left button down the delegate first hears willEditMixerValues); the
  // "Reset to Identity" button was pressed.
  void beginScrubbing();
  void editCell(int32_t row, int32_t column, float value, bool mouseDown);
  void resetToIdentityPressed();

 private:
  FluxelChannelMixerDelegate* currentDelegate() const;

  FluxelRect frame_;
  bool showsRowLabels_;
  mutable std::mutex mutex_;
  std::array<float, 9> values_{1, 0, 0, 0, 1, 0, 0, 0, 1};
  FluxelChannelMixerDelegate* delegate_ = nullptr;
  uint64_t displayRevision_ = 0;
};
