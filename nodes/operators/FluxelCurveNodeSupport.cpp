/*
 * Turns Bezier segments into cubic coefficients, moves them to and from keyed archives, and serves
 * the curve editors with notifications and zoomed bounds. The functions keep no state. Encoding
 * and decoding share one key helper, so a change to the key form affects both.
 */
#include "nodes/operators/FluxelCurveNodeSupport.h"

#include "engine/FluxelParameter.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

float coordinate(const FluxelPoint& p, int which) { return float(which == 0 ? p.x : p.y); }

std::string key(const std::string& prefix, int i, const std::string& suffix) {
  return prefix + "b" + std::to_string(i + 1) + suffix;
}

}  // namespace

FluxelCurveNodeSupport::Cubic FluxelCurveNodeSupport::coefficients(const FluxelBezierSegment& s, int which) {
  const float p0 = coordinate(s.startPoint, which), p1 = coordinate(s.controlPoint1, which);
  const float p2 = coordinate(s.controlPoint2, which), p3 = coordinate(s.endPoint, which);
  Cubic c;
  // Expands the Bezier form into powers of t: points 0, 0, 1, 1 give a = -2, b = 3, c = 0 and d =
  // 0, which is 0.5 at t = 0.5.
  c.a = float(double(p3) - 3.0 * p2 + 3.0 * p1 - p0);
  c.b = float(3.0 * p0 - 6.0 * p1 + 3.0 * p2);
  c.c = 3.0f * (p1 - p0);
  c.d = p0;
  return c;
}

void FluxelCurveNodeSupport::encodeSegment(foundation::KeyedArchiver& coder, const FluxelBezierSegment& s,
                                           const std::string& prefix, const std::string& suffix) {
  const FluxelPoint points[4] = {s.startPoint, s.controlPoint1, s.controlPoint2, s.endPoint};
  for (int i = 0; i < 4; ++i) coder.encodePoint({points[i].x, points[i].y}, key(prefix, i, suffix));
}

bool FluxelCurveNodeSupport::decodeSegment(foundation::KeyedUnarchiver& coder, FluxelBezierSegment& s,
                                           const std::string& prefix, const std::string& suffix) {
  // Only the first point's key is tested; the other three are then read on the assumption that a
  // segment is stored whole.
  if (!coder.containsValueForKey(key(prefix, 0, suffix))) return false;
  for (int i = 0; i < 4; ++i) {
    const foundation::Point p = coder.decodePointForKey(key(prefix, i, suffix));
    // point(i) has to follow the encoder's order: start, first control point, second control
    // point, end.
    s.point(i) = {p.x, p.y};
  }
  return true;
}

void FluxelCurveNodeSupport::postEditStarts(FluxelParameter* param) {
  foundation::NotificationCenter::defaultCenter().post(FluxelCustomParamUIStartActionNotification, param);
}

void FluxelCurveNodeSupport::postValueChanged(FluxelParameter* param, foundation::Dictionary userInfo) {
  foundation::NotificationCenter::defaultCenter().post(FluxelParameterValueChangedNotification, param,
                                                       std::move(userInfo));
}

FluxelRect FluxelCurveNodeSupport::zoomedBounds(FluxelRect b, int tag) {
  // A 100 by 40 rectangle at (0, 0) becomes 50 by 20 at (25, 10); the other case takes that back
  // to the original.
  if (tag == 1)
    return {{b.origin.x + b.size.width / 4, b.origin.y + b.size.height / 4}, {b.size.width / 2, b.size.height / 2}};
  return {{b.origin.x - b.size.width / 2, b.origin.y - b.size.height / 2}, {b.size.width * 2, b.size.height * 2}};
}
