// FluxelBezier3wayModel: the two weighting curves of the three-way colour
// corrector, owned by that node.
//
// A low (shadow) and a high (highlight) segment under one recursive lock,
// with the editor's draw mode and X scaling. The view drags points through
// beginEditingPoint / movePoint, which tell the delegate (the node); the
// setters do not.
#pragma once

#include <cstdint>
#include <mutex>

#include "engine/FluxelBezierSegment.h"
#include "engine/FluxelEditorServices.h"
#include "platform/foundation/Object.h"

class FluxelBezier3wayModel : public foundation::Object {
 public:
  enum Segment : int { kLow = 0, kHigh = 1 };

  FluxelBezier3wayModel();

  static FluxelBezierSegment defaultLowSegment();   // (0,1) (1/3,0) (2/3,0) (1,0)
  static FluxelBezierSegment defaultHighSegment();  // (0,0) (1/3,0) (2/3,0) (1,1)

  FluxelBezierSegment bezierSegmentLo() const;
  FluxelBezierSegment bezierSegmentHi() const;
  void setBezierSegmentLo(const FluxelBezierSegment& segment);
  void setBezierSegmentHi(const FluxelBezierSegment& segment);

  void setDelegate(FluxelBezierSegmentDelegate* delegate);  // not held
  void setCurveDrawMode(int mode);
  int curveDrawMode() const;
  // NO puts both segments' start x back to 0 and end x to 1.
  void setAllowXScaling(bool allow);
  bool allowXScaling() const;
  FluxelRect bounds() const;
  void setBounds(FluxelRect bounds);

  void beginEditingPoint(Segment segment, int index);
  bool movePoint(Segment segment, int index, FluxelPoint to);

  uint64_t displayRevision() const;
  std::recursive_mutex& lock() const { return mutex_; }

 private:
  mutable std::recursive_mutex mutex_;
  FluxelBezierSegment lo_, hi_;
  FluxelBezierSegmentDelegate* delegate_ = nullptr;
  int drawMode_ = 0;
  bool allowXScaling_ = false;
  FluxelRect bounds_{{-0.1, -0.1}, {1.2, 1.2}};
  uint64_t displayRevision_ = 0;
};
