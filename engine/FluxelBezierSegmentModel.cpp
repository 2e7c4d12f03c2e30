/*
 * Holds one cubic segment and its editor settings, each read or written under one recursive mutex.
 * A drag goes from movePoint into the segment's own rule, then raises the revision and tells the
 * delegate, both only if a point really changed. Replacing the segment, resetting it or changing
 * the bounds raises the revision without a callback.
 */
#include "engine/FluxelBezierSegmentModel.h"

using Lock = std::lock_guard<std::recursive_mutex>;

FluxelBezierSegmentModel::FluxelBezierSegmentModel() : segment_(defaultSegment()), bounds_(defaultBounds()) {}

FluxelBezierSegment FluxelBezierSegmentModel::defaultSegment() {
  return {{0, 0}, {1.0 / 3.0, 1.0 / 3.0}, {2.0 / 3.0, 2.0 / 3.0}, {1, 1}};
}

FluxelRect FluxelBezierSegmentModel::defaultBounds() { return {{-0.1, -0.1}, {1.2, 1.2}}; }

FluxelBezierSegment FluxelBezierSegmentModel::bezierSegment() const {
  Lock lock(mutex_);
  return segment_;
}

void FluxelBezierSegmentModel::setBezierSegment(const FluxelBezierSegment& segment) {
  Lock lock(mutex_);
  segment_ = segment;
  ++displayRevision_;
}

// Restores the segment and the bounds only; the draw mode, X scaling, tag and delegate keep their
// values.
void FluxelBezierSegmentModel::resetToDefaults() {
  Lock lock(mutex_);
  segment_ = defaultSegment();
  bounds_ = defaultBounds();
  ++displayRevision_;
}

void FluxelBezierSegmentModel::setDelegate(FluxelBezierSegmentDelegate* delegate) {
  Lock lock(mutex_);
  delegate_ = delegate;
}

FluxelBezierSegmentDelegate* FluxelBezierSegmentModel::delegate() const {
  Lock lock(mutex_);
  return delegate_;
}

void FluxelBezierSegmentModel::setTag(int64_t tag) {
  Lock lock(mutex_);
  tag_ = tag;
}

int64_t FluxelBezierSegmentModel::tag() const {
  Lock lock(mutex_);
  return tag_;
}

void FluxelBezierSegmentModel::setCurveDrawMode(int mode) {
  Lock lock(mutex_);
  drawMode_ = mode;
}

int FluxelBezierSegmentModel::curveDrawMode() const {
  Lock lock(mutex_);
  return drawMode_;
}

void FluxelBezierSegmentModel::setAllowXScaling(bool allow) {
  Lock lock(mutex_);
  allowXScaling_ = allow;
  // The controls' x is left alone here; in the thirds mode the next movePoint places them on the
  // new span.
  if (!allow) segment_.resetXSpan(), ++displayRevision_;
}

bool FluxelBezierSegmentModel::allowXScaling() const {
  Lock lock(mutex_);
  return allowXScaling_;
}

FluxelRect FluxelBezierSegmentModel::bounds() const {
  Lock lock(mutex_);
  return bounds_;
}

void FluxelBezierSegmentModel::setBounds(FluxelRect bounds) {
  Lock lock(mutex_);
  bounds_ = bounds;
  ++displayRevision_;
}

float FluxelBezierSegmentModel::weightedCubicHandleOffset() const {
  Lock lock(mutex_);
  // With a span from 0 to 1, h is 1/3, so a first control at x 0.5 gives (0.5 - 1/3) / (1/3) =
  // 0.5, and one at x 0 gives -1.
  const float span = float(segment_.endPoint.x - segment_.startPoint.x);
  const float h = float(segment_.startPoint.x) + span / 3.0f;
  return (float(segment_.controlPoint1.x) - h) / h;
}

void FluxelBezierSegmentModel::beginEditingPoint(int) {
  FluxelBezierSegmentDelegate* d = delegate();
  if (d) d->bezierSegmentWillBeEdited(this);
}

bool FluxelBezierSegmentModel::movePoint(int index, FluxelPoint to) {
  bool moved;
  {
    Lock lock(mutex_);
    moved = segment_.movePoint(index, to, drawMode_, allowXScaling_);
    if (moved) ++displayRevision_;
  }
  // Fetched after the locked block, so this call does not hold the mutex during the callback, and
  // a delegate set in the meantime is the one that hears of the edit.
  FluxelBezierSegmentDelegate* d = delegate();
  if (moved && d) d->bezierSegmentWasEdited(this);
  return moved;
}

uint64_t FluxelBezierSegmentModel::displayRevision() const {
  Lock lock(mutex_);
  return displayRevision_;
}
