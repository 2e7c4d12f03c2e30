// OVCurveList: an editable curve of straight and smooth segments.
//
// The segments are one contiguous array of _KRCurveSegment records; a closed
// list (a shape) also has a closing segment from its last knot back to its
// first. Curves sample it as y(x) (plotCurveIntoArray), shapes as a closed
// polygon (getXYZWVertices).
//
// An index outside the list reads as an all-zero record; a write there is
// ignored and logged. A curve list has no lock of its own: its owner locks it.
//
// Property-list form:
//   {"segments": [{"type": 0, "start": [x, y], "end": [x, y],
//                  "p1": [x, y], "p2": [x, y], "p3": [x, y]}, ...],
//    "closingSegment": {same keys} (only when closed), "rgba": [r, g, b, a]}
// "p1" to "p3" default to (0, 0); unknown keys are ignored. A missing "start"
// or "end", a non-finite number, a type other than 0 or 6 or more than 4096
// segments make the dictionary unreadable. The keyed archive holds that
// dictionary under "OVCurveList::dictionary".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Coding.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/kiron/KRCurve.h"

namespace orvkit {

class OVCurveList : public foundation::Object, public foundation::Coding {
 public:
  static constexpr size_t kMaximumSegmentCount = 4096;

  OVCurveList();

  // --- Segments ---
  size_t numberOfSegments() const { return segments_.size(); }
  // New records are all zero and straight.
  void setNumberOfSegments(size_t count);
  _KRCurveSegment segmentAtIndex(size_t index) const;
  void setSegmentForIndex(const _KRCurveSegment& segment, size_t index);
  uint64_t segmentTypeAtIndex(size_t index) const;
  void setSegmentTypeForIndex(uint64_t type, size_t index);
  const _KRCurveSegment* curveSegmentsArray() const { return segments_.data(); }
  _KRCurveSegment* curveSegmentsArray() { return segments_.data(); }

  // Inserts `segment` at `index` (0 to numberOfSegments()): it starts where
  // the previous segment ends, and the segment that was at `index` starts
  // where it ends. At either end the outer point moves to the new end segment.
  void insertContinuousSegmentAtIndex(const _KRCurveSegment& segment, size_t index);
  // Removes a segment and joins its neighbours: the end of the one before
  // becomes the start of the one after. Removing an end segment moves the
  // outer point to the new end segment.
  void deleteSegmentAtIndex(size_t index);
  // Makes the segments of the range smooth (type 6).
  void convertToFcurveStyleCardinalSegmentsInRange(size_t location, size_t length);
  // Smooth segments keep no control points, so there is nothing to refresh.
  void setAutomaticControlPointsForCardinalSegments() {}

  // --- Closing segment ---
  bool isClosed() const { return closing_.has_value(); }
  _KRCurveSegment closingSegment() const;
  void setClosingSegment(const _KRCurveSegment* segment);  // null opens the list

  KRRGBA rgba() const { return rgba_; }
  void setRGBA(KRRGBA rgba) { rgba_ = rgba; }

  // --- Sampling ---
  // y at x_i = minX + i (maxX - minX) / (size - 1). Answers false, leaving
  // `out` untouched, without segments, for size < 2, or when a point or a
  // result is not finite.
  bool plotCurveIntoArray(double* out, size_t size, double minX, double maxX) const;
  // The polygon of a closed shape as (x, y, 0, 1) vertices. A straight segment
  // gives its start point, a smooth one `maxSamplesPerSegment` Catmull-Rom
  // samples; the closing segment is sampled the same way. Writes at most
  // `arraySize` vertices: when they do not fit it answers false with
  // `outCount` set to the number needed.
  bool getXYZWVertices(double* out, size_t arraySize, size_t maxSamplesPerSegment, size_t* outCount) const;

  // --- Copies and forms ---
  foundation::Ref<OVCurveList> copy() const;
  friend bool operator==(const OVCurveList& a, const OVCurveList& b);

  foundation::Dictionary plistRepresentation() const;
  // Null when the dictionary is not a valid curve list.
  static foundation::Ref<OVCurveList> initWithPlistDictionary(const foundation::Dictionary& dictionary);

  std::string archiveClassName() const override { return "OVCurveList"; }
  void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
  // An unreadable dictionary leaves the list empty (no segments) and logs.
  void initWithCoder(foundation::KeyedUnarchiver& coder) override;
  // Makes the class readable from keyed archives.
  static void registerArchiveClass();

 private:
  bool readPlist(const foundation::Dictionary& dictionary);
  bool knotsAreFinite() const;

  std::vector<_KRCurveSegment> segments_;
  std::optional<_KRCurveSegment> closing_;
  KRRGBA rgba_{1, 1, 1, 1};
};

}  // namespace orvkit
