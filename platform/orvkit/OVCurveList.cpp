/*
 * Keeps a list of curve segments with an optional closing segment and a colour, and evaluates it
 * in two ways. plotCurveIntoArray treats the curve as y over x and samples it at even steps, while
 * getXYZWVertices walks it as a path in the plane and includes the closing segment. The insert and
 * delete methods keep neighbouring segments joined; the plain setters store what they are given.
 * Property lists and archives share one path, plistRepresentation for writing and readPlist for
 * reading.
 */
#include "platform/orvkit/OVCurveList.h"

#include <cmath>
#include <cstring>

#include "platform/foundation/ArchiveClassRegistry.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/Log.h"

using foundation::Array;
using foundation::Dictionary;
using foundation::Ref;
using foundation::Value;

namespace orvkit {

namespace {

// Slots in a segment's points array. The outer slots hold points beyond the curve's two ends;
// plotting reads them from the first and the last segment alone.
constexpr int kStart = 4;
constexpr int kEnd = 0;
constexpr int kOuterBefore = 1;
constexpr int kOuterAfter = 2;
// Archives are read back by this key, so changing it makes existing ones unreadable.
const char* const kArchiveKey = "OVCurveList::dictionary";

_KRCurveSegment zeroSegment() {
  _KRCurveSegment s;
  std::memset(&s, 0, sizeof s);
  return s;
}

bool finite(KRPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); }

bool sameSegment(const _KRCurveSegment& a, const _KRCurveSegment& b) {
  if (a.type != b.type) return false;
  for (int i = 0; i < 5; ++i)
    if (a.points[i].x != b.points[i].x || a.points[i].y != b.points[i].y) return false;
  return true;
}

// Cubic Hermite in x between knots a and b with slopes ma and mb.
double hermite(KRPoint a, KRPoint b, double ma, double mb, double x) {
  // The slopes are per unit of x but t runs from 0 to 1, so they are scaled by h, which must not
  // be zero. From (0,0) to (2,2) with both slopes 1, x = 1 gives t = 0.5 and 0 + 0.25 + 1 - 0.25 =
  // 1.
  double h = b.x - a.x;
  double t = (x - a.x) / h;
  double t2 = t * t, t3 = t2 * t;
  return (2 * t3 - 3 * t2 + 1) * a.y + (t3 - 2 * t2 + t) * h * ma + (-2 * t3 + 3 * t2) * b.y + (t3 - t2) * h * mb;
}

// Slope of the line through the points on either side of a knot. Points at the same x give 0
// instead of a division by zero.
double cardinalSlope(KRPoint before, KRPoint after) {
  double dx = after.x - before.x;
  return dx == 0 ? 0.0 : (after.y - before.y) / dx;
}

// Passes through p1 at t = 0 and p2 at t = 1; p0 and p3 just shape the curve between them.
double catmullRom(double p0, double p1, double p2, double p3, double t) {
  double t2 = t * t, t3 = t2 * t;
  return 0.5 * (2 * p1 + (-p0 + p2) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t2 + (-p0 + 3 * p1 - 3 * p2 + p3) * t3);
}

Value pointValue(KRPoint p) { return Value(Array{Value(p.x), Value(p.y)}); }

// An absent key gives the zero point and counts as success just when the point is optional. A
// present value must be two finite numbers in either case.
bool readPoint(const Dictionary& d, const char* key, bool required, KRPoint* out) {
  const Value* v = d.find(key);
  if (!v) {
    *out = KRPoint{0, 0};
    return !required;
  }
  const Array* a = v->asArray();
  if (!a || a->size() != 2) return false;
  for (const Value& n : *a)
    if (!(n.isInteger() || n.isReal())) return false;
  *out = KRPoint{(*a)[0].doubleValue(), (*a)[1].doubleValue()};
  return finite(*out);
}

// A missing type stays 0 from zeroSegment, while a present one must equal one of the two known
// types. On failure *out may be half filled, so callers read into temporaries.
bool readSegment(const Value& value, _KRCurveSegment* out) {
  const Dictionary* d = value.asDictionary();
  if (!d) return false;
  *out = zeroSegment();
  if (const Value* type = d->find("type")) {
    if (!type->isInteger() && !type->isReal()) return false;
    double t = type->doubleValue();
    if (t != kKRCurveSegmentStraight && t != kKRCurveSegmentSmooth) return false;
    out->type = static_cast<uint64_t>(t);
  }
  return readPoint(*d, "start", true, &out->points[kStart]) && readPoint(*d, "end", true, &out->points[kEnd]) &&
         readPoint(*d, "p1", false, &out->points[1]) && readPoint(*d, "p2", false, &out->points[2]) &&
         readPoint(*d, "p3", false, &out->points[3]);
}

Value segmentValue(const _KRCurveSegment& s) {
  return Value(Dictionary{{"type", Value(static_cast<int64_t>(s.type))},
                          {"start", pointValue(s.points[kStart])},
                          {"end", pointValue(s.points[kEnd])},
                          {"p1", pointValue(s.points[1])},
                          {"p2", pointValue(s.points[2])},
                          {"p3", pointValue(s.points[3])}});
}

}  // namespace

OVCurveList::OVCurveList() = default;

void OVCurveList::setNumberOfSegments(size_t count) {
  if (count > kMaximumSegmentCount) {
    foundation::logMessage("** OVCurveList: %zu segments are more than %zu; ignored", count, kMaximumSegmentCount);
    return;
  }
  segments_.resize(count, zeroSegment());
}

_KRCurveSegment OVCurveList::segmentAtIndex(size_t index) const {
  return index < segments_.size() ? segments_[index] : zeroSegment();
}

void OVCurveList::setSegmentForIndex(const _KRCurveSegment& segment, size_t index) {
  if (index >= segments_.size()) {
    foundation::logMessage("** OVCurveList: segment index %zu outside the list of %zu; ignored", index, segments_.size());
    return;
  }
  segments_[index] = segment;
}

uint64_t OVCurveList::segmentTypeAtIndex(size_t index) const { return segmentAtIndex(index).type; }

void OVCurveList::setSegmentTypeForIndex(uint64_t type, size_t index) {
  if (index >= segments_.size()) {
    foundation::logMessage("** OVCurveList: segment index %zu outside the list of %zu; ignored", index, segments_.size());
    return;
  }
  segments_[index].type = type;
}

// An index equal to the list's size appends. Inserting S between A and B sets S's start to A's end
// and B's start to S's end, so the start that S came with is overridden.
void OVCurveList::insertContinuousSegmentAtIndex(const _KRCurveSegment& segment, size_t index) {
  size_t n = segments_.size();
  if (index > n || n >= kMaximumSegmentCount) {
    foundation::logMessage("** OVCurveList: cannot insert a segment at %zu in a list of %zu", index, n);
    return;
  }
  _KRCurveSegment s = segment;
  if (index > 0) s.points[kStart] = segments_[index - 1].points[kEnd];
  // A segment that becomes the new first or last one takes over the outer point of the one it
  // displaces, because plotting looks for it there.
  if (index == 0 && n > 0) s.points[kOuterBefore] = segments_[0].points[kOuterBefore];
  if (index == n && n > 0) s.points[kOuterAfter] = segments_[n - 1].points[kOuterAfter];
  // Done before the insertion, while index still refers to the segment that will follow.
  if (index < n) segments_[index].points[kStart] = s.points[kEnd];
  segments_.insert(segments_.begin() + static_cast<std::ptrdiff_t>(index), s);
}

void OVCurveList::deleteSegmentAtIndex(size_t index) {
  size_t n = segments_.size();
  if (index >= n) {
    foundation::logMessage("** OVCurveList: cannot delete segment %zu of a list of %zu", index, n);
    return;
  }
  // The neighbour inherits what would be lost: the outer point at either end, or in the middle the
  // previous segment's end as its start, so that no gap opens.
  if (n > 1) {
    if (index == 0) {
      segments_[1].points[kOuterBefore] = segments_[0].points[kOuterBefore];
    } else if (index == n - 1) {
      segments_[n - 2].points[kOuterAfter] = segments_[n - 1].points[kOuterAfter];
    } else {
      segments_[index + 1].points[kStart] = segments_[index - 1].points[kEnd];
    }
  }
  segments_.erase(segments_.begin() + static_cast<std::ptrdiff_t>(index));
}

void OVCurveList::convertToFcurveStyleCardinalSegmentsInRange(size_t location, size_t length) {
  // Comparing i - location with length avoids computing location + length, which could overflow.
  // Just the type changes; the points stay.
  for (size_t i = location; i < segments_.size() && i - location < length; ++i) segments_[i].type = kKRCurveSegmentSmooth;
}

_KRCurveSegment OVCurveList::closingSegment() const { return closing_ ? *closing_ : zeroSegment(); }

void OVCurveList::setClosingSegment(const _KRCurveSegment* segment) {
  if (segment)
    closing_ = *segment;
  else
    closing_.reset();
}

bool OVCurveList::knotsAreFinite() const {
  for (const _KRCurveSegment& s : segments_)
    for (const KRPoint& p : s.points)
      if (!finite(p)) return false;
  return true;
}

// Expects segments in rising x, since the walk stops at the first one that starts beyond x. The
// closing segment isn't plotted. At least two samples are needed because the step divides by size
// - 1: 0 to 1 with size 5 gives 0, 0.25, 0.5, 0.75, 1.
bool OVCurveList::plotCurveIntoArray(double* out, size_t size, double minX, double maxX) const {
  size_t n = segments_.size();
  if (n == 0 || size < 2 || !out || !std::isfinite(minX) || !std::isfinite(maxX) || !knotsAreFinite()) return false;
  // Slopes at each segment's start and end: the neighbouring knots, the outer
  // points standing in beyond the ends.
  auto knotBefore = [&](size_t k) { return k == 0 ? segments_[0].points[kOuterBefore] : segments_[k - 1].points[kStart]; };
  auto knotAfter = [&](size_t k) {
    return k + 1 >= n ? segments_[n - 1].points[kOuterAfter] : segments_[k + 1].points[kEnd];
  };
  // Collected apart, so a failure halfway leaves out untouched.
  std::vector<double> values(size);
  for (size_t i = 0; i < size; ++i) {
    double x = minX + static_cast<double>(i) * (maxX - minX) / static_cast<double>(size - 1);
    // Left of the first segment the curve holds its start value; in a gap between segments y keeps
    // the previous end value.
    double y = segments_[0].points[kStart].y;
    for (size_t k = 0; k < n; ++k) {
      const _KRCurveSegment& s = segments_[k];
      KRPoint a = s.points[kStart], b = s.points[kEnd];
      if (x < a.x) break;
      if (b.x <= a.x || x > b.x) {
        y = b.y;  // a step, or x beyond this segment
        continue;
      }
      if (s.type == kKRCurveSegmentSmooth) {
        // The end slope of one segment and the start slope of the next use the same two knots, so
        // adjoining smooth segments meet without a kink.
        double ma = cardinalSlope(knotBefore(k), b);
        double mb = cardinalSlope(a, knotAfter(k));
        y = hermite(a, b, ma, mb, x);
      } else {
        // Slope first: an identity segment then gives x back exactly.
        double slope = (b.y - a.y) / (b.x - a.x);
        y = a.y + (x - a.x) * slope;
      }
      break;
    }
    // Finite knots can still overflow in the arithmetic above.
    if (!std::isfinite(y)) return false;
    values[i] = y;
  }
  std::memcpy(out, values.data(), size * sizeof(double));
  return true;
}

// arraySize counts vertices, so out needs room for four doubles for each.
bool OVCurveList::getXYZWVertices(double* out, size_t arraySize, size_t maxSamplesPerSegment, size_t* outCount) const {
  size_t n = segments_.size();
  std::vector<const _KRCurveSegment*> all;
  for (const _KRCurveSegment& s : segments_) all.push_back(&s);
  if (closing_) all.push_back(&*closing_);
  size_t samples = maxSamplesPerSegment == 0 ? 1 : maxSamplesPerSegment;
  size_t needed = 0;
  for (const _KRCurveSegment* s : all) needed += s->type == kKRCurveSegmentSmooth ? samples : 1;
  // Set before the size test, so a call with a null or too small array still learns the count:
  // with 8 samples, one smooth and two straight segments need 10.
  if (outCount) *outCount = needed;
  if (needed > arraySize || (needed > 0 && !out)) return false;
  // The knots of the polygon: each segment's start (the closing segment
  // starts at the last knot and ends at the first).
  std::vector<KRPoint> knots;
  for (const _KRCurveSegment* s : all) knots.push_back(s->points[kStart]);
  if (!closing_ && n > 0) knots.push_back(segments_[n - 1].points[kEnd]);
  size_t m = knots.size();
  // Supplies neighbours past the curve's ends. A closed curve wraps round, so with 4 knots index
  // -1 is knot 3 and index 4 is knot 0; an open one repeats its end knot. The outer points aren't
  // used here.
  auto knot = [&](std::ptrdiff_t i) {
    if (closing_) return knots[static_cast<size_t>((i % static_cast<std::ptrdiff_t>(m) + static_cast<std::ptrdiff_t>(m)) %
                                                   static_cast<std::ptrdiff_t>(m))];
    if (i < 0) i = 0;
    if (i >= static_cast<std::ptrdiff_t>(m)) i = static_cast<std::ptrdiff_t>(m) - 1;
    return knots[static_cast<size_t>(i)];
  };
  size_t w = 0;
  for (size_t k = 0; k < all.size(); ++k) {
    auto put = [&](double x, double y) {
      out[4 * w] = x, out[4 * w + 1] = y, out[4 * w + 2] = 0, out[4 * w + 3] = 1;
      ++w;
    };
    if (all[k]->type != kKRCurveSegmentSmooth) {
      put(all[k]->points[kStart].x, all[k]->points[kStart].y);
      continue;
    }
    std::ptrdiff_t i = static_cast<std::ptrdiff_t>(k);
    KRPoint p0 = knot(i - 1), p1 = knot(i), p2 = knot(i + 1), p3 = knot(i + 2);
    for (size_t j = 0; j < samples; ++j) {
      // t stops short of 1, where the next segment's start lies: 4 samples give 0, 0.25, 0.5 and
      // 0.75.
      double t = static_cast<double>(j) / static_cast<double>(samples);
      put(catmullRom(p0.x, p1.x, p2.x, p3.x, t), catmullRom(p0.y, p1.y, p2.y, p3.y, t));
    }
  }
  return true;
}

Ref<OVCurveList> OVCurveList::copy() const {
  Ref<OVCurveList> c = foundation::make<OVCurveList>();
  c->segments_ = segments_;
  c->closing_ = closing_;
  c->rgba_ = rgba_;
  return c;
}

bool operator==(const OVCurveList& a, const OVCurveList& b) {
  if (a.segments_.size() != b.segments_.size() || a.closing_.has_value() != b.closing_.has_value()) return false;
  for (size_t i = 0; i < a.segments_.size(); ++i)
    if (!sameSegment(a.segments_[i], b.segments_[i])) return false;
  if (a.closing_ && !sameSegment(*a.closing_, *b.closing_)) return false;
  return a.rgba_.r == b.rgba_.r && a.rgba_.g == b.rgba_.g && a.rgba_.b == b.rgba_.b && a.rgba_.a == b.rgba_.a;
}

Dictionary OVCurveList::plistRepresentation() const {
  Array segments;
  for (const _KRCurveSegment& s : segments_) segments.push_back(segmentValue(s));
  Dictionary d;
  d.set("segments", Value(std::move(segments)));
  if (closing_) d.set("closingSegment", segmentValue(*closing_));
  d.set("rgba", Value(Array{Value(rgba_.r), Value(rgba_.g), Value(rgba_.b), Value(rgba_.a)}));
  return d;
}

// Everything is read into locals and assigned at the end, so false leaves the list as it was. The
// segments array is required but may be empty; a missing colour gives 1 for all four parts, and a
// missing closing segment removes the present one.
bool OVCurveList::readPlist(const Dictionary& d) {
  const Value* segmentsValue = d.find("segments");
  const Array* segments = segmentsValue ? segmentsValue->asArray() : nullptr;
  if (!segments || segments->size() > kMaximumSegmentCount) return false;
  std::vector<_KRCurveSegment> read(segments->size());
  for (size_t i = 0; i < segments->size(); ++i)
    if (!readSegment((*segments)[i], &read[i])) return false;
  std::optional<_KRCurveSegment> closing;
  if (const Value* c = d.find("closingSegment")) {
    _KRCurveSegment s;
    if (!readSegment(*c, &s)) return false;
    closing = s;
  }
  KRRGBA rgba{1, 1, 1, 1};
  if (const Value* c = d.find("rgba")) {
    const Array* a = c->asArray();
    if (!a || a->size() != 4) return false;
    double v[4];
    for (size_t i = 0; i < 4; ++i) {
      if (!(*a)[i].isInteger() && !(*a)[i].isReal()) return false;
      v[i] = (*a)[i].doubleValue();
      if (!std::isfinite(v[i])) return false;
    }
    rgba = KRRGBA{v[0], v[1], v[2], v[3]};
  }
  segments_ = std::move(read);
  closing_ = closing;
  rgba_ = rgba;
  return true;
}

Ref<OVCurveList> OVCurveList::initWithPlistDictionary(const Dictionary& dictionary) {
  Ref<OVCurveList> list = foundation::make<OVCurveList>();
  if (!list->readPlist(dictionary)) return nullptr;
  return list;
}

void OVCurveList::encodeWithCoder(foundation::KeyedArchiver& coder) const {
  coder.encodeObject(Value(plistRepresentation()), kArchiveKey);
}

// There is no result to report a failure with, so unreadable data leaves a list without segments
// and a log line, where initWithPlistDictionary returns null.
void OVCurveList::initWithCoder(foundation::KeyedUnarchiver& coder) {
  Value v = coder.decodeObjectForKey(kArchiveKey);
  const Dictionary* d = v.asDictionary();
  if (!d || !readPlist(*d)) {
    segments_.clear();
    closing_.reset();
    foundation::logMessage("** OVCurveList: the archived curve list is not readable; it is left empty");
  }
}

void OVCurveList::registerArchiveClass() {
  foundation::ArchiveClassRegistry::shared().registerClass(
      "OVCurveList", []() -> Ref<foundation::Object> { return foundation::make<OVCurveList>(); });
}

}  // namespace orvkit
