// FluxelBezierSegment: one cubic segment as four points (start, first and
// second control point, end), exchanged by the curve nodes and their editors.
// Also holds the dragging rule the editors share.
#pragma once

#include "engine/FluxelGraphTypes.h"

struct FluxelBezierSegment {
  FluxelPoint startPoint;
  FluxelPoint controlPoint1;
  FluxelPoint controlPoint2;
  FluxelPoint endPoint;

  friend bool operator==(const FluxelBezierSegment&, const FluxelBezierSegment&) = default;

  // How dragging moves the control points.
  enum DrawMode : int {
    kControlsAtThirds = 0,  // control x stays at 1/3 and 2/3 of the span; only y follows
    kControlsFollow = 1,    // control x follows, clamped between start and end x
    kControlsLinked = 2,    // moving the first control's x moves the second's alike
  };

  FluxelPoint& point(int index);
  // Moves point `index` (0 start, 1 and 2 controls, 3 end) toward `to` by the
  // mode's rule; start and end x move only with `allowXScaling`. Answers
  // whether anything moved.
  bool movePoint(int index, FluxelPoint to, int drawMode, bool allowXScaling);
  // Puts the start x back to 0 and the end x to 1.
  void resetXSpan();
};
