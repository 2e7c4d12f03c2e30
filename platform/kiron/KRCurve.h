// KRCurve: the curve segment record of the imaging layer.
//
// A segment is its type followed by five points. Point 4 is the segment's
// start and point 0 its end; point 1 of a curve's first segment and point 2
// of its last hold the outer points before the start and after the end.
// Consecutive segments share a knot, so n segments have n + 1 knots.
#pragma once

#include <stdint.h>

#include "platform/kiron/KRTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  kKRCurveSegmentStraight = 0,  // linear between the knots
  kKRCurveSegmentSmooth = 6,    // cardinal cubic; control points computed when sampled
};

typedef struct _KRCurveSegment {
  uint64_t type;
  KRPoint points[5];
} _KRCurveSegment;

#ifdef __cplusplus
}
static_assert(sizeof(_KRCurveSegment) == 88, "a curve segment is a type and five points");
#endif
