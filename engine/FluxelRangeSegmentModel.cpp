/*
 * Holds the display values behind one mutex, so that the node may push while a view reads. Each
 * push raises the revision and sets the dirty flag of the part it touches; the view clears that
 * flag after rebuilding, which leaves the revision alone.
 */
#include "engine/FluxelRangeSegmentModel.h"

using Lock = std::lock_guard<std::mutex>;

FluxelRangeSegmentModel::FluxelRangeSegmentModel(FluxelRect frame) : frame_(frame) {}

void FluxelRangeSegmentModel::setValue(double& field, double v) {
  Lock lock(mutex_);
  // The field is written under the lock, together with its flag and revision. An equal value still
  // counts as a change.
  field = v;
  curveDirty_ = true;
  ++displayRevision_;
}

void FluxelRangeSegmentModel::setCenterValue(double v) { setValue(center_, v); }
void FluxelRangeSegmentModel::setRangeWidth(double v) { setValue(width_, v); }
void FluxelRangeSegmentModel::setEdgeSoftness(double v) { setValue(softness_, v); }

double FluxelRangeSegmentModel::centerValue() const {
  Lock lock(mutex_);
  return center_;
}

double FluxelRangeSegmentModel::rangeWidth() const {
  Lock lock(mutex_);
  return width_;
}

double FluxelRangeSegmentModel::edgeSoftness() const {
  Lock lock(mutex_);
  return softness_;
}

void FluxelRangeSegmentModel::setHistogramData(const foundation::Data* data) {
  Lock lock(mutex_);
  // Null or short data, such as 1023 bytes, drops the earlier histogram and still asks for a
  // rebuild.
  if (data && data->size() >= kMinHistogramBytes) histogram_ = *data;
  else histogram_.reset();
  histogramDirty_ = true;
  ++displayRevision_;
}

std::optional<foundation::Data> FluxelRangeSegmentModel::histogramData() const {
  Lock lock(mutex_);
  return histogram_;
}

bool FluxelRangeSegmentModel::curveNeedsRebuild() const {
  Lock lock(mutex_);
  return curveDirty_;
}

bool FluxelRangeSegmentModel::histogramNeedsRebuild() const {
  Lock lock(mutex_);
  return histogramDirty_;
}

void FluxelRangeSegmentModel::curveWasRebuilt() {
  Lock lock(mutex_);
  curveDirty_ = false;
}

void FluxelRangeSegmentModel::histogramWasRebuilt() {
  Lock lock(mutex_);
  histogramDirty_ = false;
}

uint64_t FluxelRangeSegmentModel::displayRevision() const {
  Lock lock(mutex_);
  return displayRevision_;
}
