// FluxelBezierSegmentModel: the single-segment curve editor's data, owned by
// the Bezier Curve and Cubic Curve nodes.
//
// Holds one segment under a recursive lock with the editor's settings (draw
// mode, X scaling, tag, bounds). The node and its copies read it on any
// thread; the editor's view shows it and drags its points through
// beginEditingPoint / movePoint, which tell the delegate (the node). Setting
// the segment or resetting does not tell the delegate.
#pragma once

#include <cstdint>
#include <mutex>

#include "engine/FluxelBezierSegment.h"
#include "engine/FluxelEditorServices.h"
#include "platform/foundation/Object.h"

class FluxelBezierSegmentModel : public foundation::Object {
 public:
  FluxelBezierSegmentModel();

  static FluxelBezierSegment defaultSegment();  // (0,0) (1/3,1/3) (2/3,2/3) (1,1)
  static FluxelRect defaultBounds();            // x and y from -0.1 to 1.1

  FluxelBezierSegment bezierSegment() const;
  void setBezierSegment(const FluxelBezierSegment& segment);
  void resetToDefaults();

  void setDelegate(FluxelBezierSegmentDelegate* delegate);  // not held
  FluxelBezierSegmentDelegate* delegate() const;
  void setTag(int64_t tag);
  int64_t tag() const;
  void setCurveDrawMode(int mode);
  int curveDrawMode() const;
  // NO also puts the start x back to 0 and the end x to 1.
  void setAllowXScaling(bool allow);
  bool allowXScaling() const;
  FluxelRect bounds() const;
  void setBounds(FluxelRect bounds);

  // (controlPoint1.x - h) / h with h the first third of the span, in single
  // precision; 0 when the first control point sits at its third.
  float weightedCubicHandleOffset() const;

  // Editing from the view: mouse-down on a point, then each drag step.
  void beginEditingPoint(int index);
  bool movePoint(int index, FluxelPoint to);

  // Bumped whenever the view should redraw.
  uint64_t displayRevision() const;
  std::recursive_mutex& lock() const { return mutex_; }

 private:
  mutable std::recursive_mutex mutex_;
  FluxelBezierSegment segment_;
  FluxelBezierSegmentDelegate* delegate_ = nullptr;
  int64_t tag_ = 0;
  int drawMode_ = 0;
  bool allowXScaling_ = false;
  FluxelRect bounds_;
  uint64_t displayRevision_ = 0;
};
