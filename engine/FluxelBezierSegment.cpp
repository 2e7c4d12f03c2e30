/*
 * Applies one drag step to a four-point cubic segment, with the draw mode deciding what happens to
 * the control points' x.
 */
#include "engine/FluxelBezierSegment.h"

#include <algorithm>

FluxelPoint& FluxelBezierSegment::point(int index) {
  switch (index) {
    case 0: return startPoint;
    case 1: return controlPoint1;
    case 2: return controlPoint2;
    default: return endPoint;
  }
}

bool FluxelBezierSegment::movePoint(int index, FluxelPoint to, int drawMode, bool allowXScaling) {
  if (index < 0 || index > 3) return false;
  const FluxelBezierSegment before = *this;
  const double lo = std::min(startPoint.x, endPoint.x), hi = std::max(startPoint.x, endPoint.x);
  FluxelPoint& p = point(index);
  p.y = to.y;
  // The start cannot pass the end: with the end at 0.8, a drag to 0.9 stops at 0.8.
  if (index == 0 && allowXScaling) p.x = std::min(to.x, endPoint.x);
  if (index == 3 && allowXScaling) p.x = std::max(to.x, startPoint.x);
  if (index == 1 || index == 2) {
    if (drawMode == kControlsFollow || drawMode == kControlsLinked) {
      const double x = std::clamp(to.x, lo, hi);
      // Must run before p.x is set, as the shift needs the first control's old x: moving it from
      // 0.25 to 0.5 takes the second from 0.5 to 0.75.
      if (drawMode == kControlsLinked && index == 1)
        controlPoint2.x = std::clamp(controlPoint2.x + (x - controlPoint1.x), lo, hi);
      p.x = x;
    }
  }
  if (drawMode == kControlsAtThirds) {
    const double span = endPoint.x - startPoint.x;
    controlPoint1.x = startPoint.x + span / 3.0;
    controlPoint2.x = startPoint.x + 2.0 * span / 3.0;
  }
  return !(before == *this);
}

void FluxelBezierSegment::resetXSpan() {
  startPoint.x = 0;
  endPoint.x = 1;
}
