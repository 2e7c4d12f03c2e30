/*
 * Stores a 3x3 weight matrix, starting as the identity, and passes user edits on to a delegate.
 * The mutex is not recursive, so callbacks run after it is released; a delegate may then call back
 * into the model, for instance to read the weights.
 */
#include "engine/FluxelChannelMixerModel.h"

using Lock = std::lock_guard<std::mutex>;

FluxelChannelMixerModel::FluxelChannelMixerModel(FluxelRect frame, bool showRGBLabels)
    : frame_(frame), showsRowLabels_(showRGBLabels) {}

void FluxelChannelMixerModel::setDelegate(FluxelChannelMixerDelegate* delegate) {
  Lock lock(mutex_);
  delegate_ = delegate;
}

FluxelChannelMixerDelegate* FluxelChannelMixerModel::currentDelegate() const {
  Lock lock(mutex_);
  return delegate_;
}

void FluxelChannelMixerModel::setMixerFieldValues(const float* values) {
  if (!values) return;
  Lock lock(mutex_);
  // The caller must supply at least nine floats; the length cannot be checked here.
  for (size_t i = 0; i < values_.size(); ++i) values_[i] = values[i];
  ++displayRevision_;
}

std::array<float, 9> FluxelChannelMixerModel::mixerFieldValues() const {
  Lock lock(mutex_);
  return values_;
}

uint64_t FluxelChannelMixerModel::displayRevision() const {
  Lock lock(mutex_);
  return displayRevision_;
}

void FluxelChannelMixerModel::beginScrubbing() {
  if (auto* d = currentDelegate()) d->willEditMixerValues();
}

void FluxelChannelMixerModel::editCell(int32_t row, int32_t column, float value, bool mouseDown) {
  if (row < 0 || row > 2 || column < 0 || column > 2) return;
  {
    Lock lock(mutex_);
    values_[size_t(3 * row + column)] = value;
    ++displayRevision_;
  }
  // currentDelegate takes the mutex itself, so calling it inside the block above would deadlock.
  // The new weight is already stored when the delegate hears either call.
  FluxelChannelMixerDelegate* d = currentDelegate();
  if (!d) return;
  if (mouseDown) d->willEditMixerValues();
  d->mixerValuesEditedAtRowColumnValue(this, row, column, value);
}

void FluxelChannelMixerModel::resetToIdentityPressed() {
  // The weights here stay unchanged until someone pushes new ones.
  if (auto* d = currentDelegate()) d->setIdentityMatrix(this);
}
