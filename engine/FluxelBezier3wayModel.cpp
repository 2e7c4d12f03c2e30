/*
 * Keeps two cubic segments and hands them out by value, so a caller edits its own copy and stores
 * it back through a setter. A drag runs through FluxelBezierSegment::movePoint with the stored
 * draw mode and X scaling, and the revision counter rises when a point moved. The mutex is
 * recursive, so a caller may hold lock() around several calls, for instance to read both curves
 * from one moment.
 */
#include "engine/FluxelBezier3wayModel.h"

using Lock = std::lock_guard<std::recursive_mutex>;

FluxelBezier3wayModel::FluxelBezier3wayModel() : lo_(defaultLowSegment()), hi_(defaultHighSegment()) {}

FluxelBezierSegment FluxelBezier3wayModel::defaultLowSegment() {
  return {{0, 1}, {1.0 / 3.0, 0}, {2.0 / 3.0, 0}, {1, 0}};
}

FluxelBezierSegment FluxelBezier3wayModel::defaultHighSegment() {
  return {{0, 0}, {1.0 / 3.0, 0}, {2.0 / 3.0, 0}, {1, 1}};
}

FluxelBezierSegment FluxelBezier3wayModel::bezierSegmentLo() const {
  Lock lock(mutex_);
  return lo_;
}

FluxelBezierSegment FluxelBezier3wayModel::bezierSegmentHi() const {
  Lock lock(mutex_);
  return hi_;
}

void FluxelBezier3wayModel::setBezierSegmentLo(const FluxelBezierSegment& segment) {
  Lock lock(mutex_);
  lo_ = segment;
  ++displayRevision_;
}

void FluxelBezier3wayModel::setBezierSegmentHi(const FluxelBezierSegment& segment) {
  Lock lock(mutex_);
  hi_ = segment;
  ++displayRevision_;
}

void FluxelBezier3wayModel::setDelegate(FluxelBezierSegmentDelegate* delegate) {
  Lock lock(mutex_);
  delegate_ = delegate;
}

void FluxelBezier3wayModel::setCurveDrawMode(int mode) {
  Lock lock(mutex_);
  // Takes effect at the next movePoint; the stored points stay where they are until then.
  drawMode_ = mode;
}

int FluxelBezier3wayModel::curveDrawMode() const {
  Lock lock(mutex_);
  return drawMode_;
}

void FluxelBezier3wayModel::setAllowXScaling(bool allow) {
  Lock lock(mutex_);
  allowXScaling_ = allow;
  // Only the end points go back; the control points keep their x. The revision rises even if the
  // span was already 0 to 1.
  if (!allow) lo_.resetXSpan(), hi_.resetXSpan(), ++displayRevision_;
}

bool FluxelBezier3wayModel::allowXScaling() const {
  Lock lock(mutex_);
  return allowXScaling_;
}

FluxelRect FluxelBezier3wayModel::bounds() const {
  Lock lock(mutex_);
  return bounds_;
}

void FluxelBezier3wayModel::setBounds(FluxelRect bounds) {
  Lock lock(mutex_);
  bounds_ = bounds;
  ++displayRevision_;
}

void FluxelBezier3wayModel::beginEditingPoint(Segment, int) {
  FluxelBezierSegmentDelegate* d;
  {
    Lock lock(mutex_);
    d = delegate_;
  }
  if (d) d->bezierSegmentWillBeEdited(this);
}

bool FluxelBezier3wayModel::movePoint(Segment segment, int index, FluxelPoint to) {
  bool moved;
  FluxelBezierSegmentDelegate* d;
  {
    Lock lock(mutex_);
    moved = (segment == kLow ? lo_ : hi_).movePoint(index, to, drawMode_, allowXScaling_);
    if (moved) ++displayRevision_;
    // Copied under the lock and called after the block, so this call no longer holds the mutex
    // while the delegate runs.
    d = delegate_;
  }
  if (moved && d) d->bezierSegmentWasEdited(this);
  return moved;
}

uint64_t FluxelBezier3wayModel::displayRevision() const {
  Lock lock(mutex_);
  return displayRevision_;
}
