// FluxelCurveNodeSupport: what the curve nodes (Bezier Curve, Cubic Curve)
// and the three-way corrector share about their Bezier segments: the cubic
// coefficients of one coordinate, the archive form of a segment (four points
// under "<prefix>b1<suffix>" .. "<prefix>b4<suffix>"), the notifications they
// post for their editors, and the zoom of an editor's bounds.
#pragma once

#include <string>

#include "engine/FluxelBezierSegment.h"
#include "platform/foundation/Value.h"

class FluxelParameter;
namespace foundation {
class KeyedArchiver;
class KeyedUnarchiver;
}  // namespace foundation

class FluxelCurveNodeSupport {
 public:
  // a·t³ + b·t² + c·t + d of one coordinate (0 x, 1 y), each point rounded
  // to single precision first; a and b in double precision rounded to
  // single, c = 3·(p1 − p0) in single precision.
  struct Cubic {
    float a, b, c, d;
  };
  static Cubic coefficients(const FluxelBezierSegment& segment, int coordinate);

  static void encodeSegment(foundation::KeyedArchiver& coder, const FluxelBezierSegment& segment,
                            const std::string& prefix, const std::string& suffix = "");
  // Answers false (and leaves `segment`) when the document has no such points.
  static bool decodeSegment(foundation::KeyedUnarchiver& coder, FluxelBezierSegment& segment,
                            const std::string& prefix, const std::string& suffix = "");

  // Posts FluxelCustomParamUIStartActionNotification (an edit starts).
  static void postEditStarts(FluxelParameter* param);
  // Posts FluxelParameterValueChangedNotification.
  static void postValueChanged(FluxelParameter* param, foundation::Dictionary userInfo = {});

  // Tag 1 halves the bounds around their centre, any other tag doubles them.
  static FluxelRect zoomedBounds(FluxelRect bounds, int tag);
};
