// The curve-list model: sampling, editing continuity, vertices, forms.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/orvkit/OVCurveList.h"

using foundation::Array;
using foundation::Dictionary;
using foundation::Ref;
using foundation::Value;
using orvkit::OVCurveList;

namespace {

// A segment runs from points[4] to points[0]; the other three points stay zero here.
_KRCurveSegment segment(uint64_t type, KRPoint start, KRPoint end) {
  _KRCurveSegment s{};
  s.type = type;
  s.points[4] = start;
  s.points[0] = end;
  return s;
}

// A list through the knots, with outer points before and after.
Ref<OVCurveList> listThrough(const std::vector<KRPoint>& knots, uint64_t type, KRPoint before, KRPoint after) {
  // Needs at least two knots: n knots make n - 1 segments, and segment 0 is written to below.
  // Neighbouring segments share a knot, stored both as the end of one and the start of the next.
  Ref<OVCurveList> list = foundation::make<OVCurveList>();
  list->setNumberOfSegments(knots.size() - 1);
  for (size_t k = 0; k + 1 < knots.size(); ++k) list->setSegmentForIndex(segment(type, knots[k], knots[k + 1]), k);
  // The outer points live in otherwise unused slots of the end segments: points[1] of the first
  // and points[2] of the last. Smooth segments take their end slopes from them; the straight lists
  // below often pass zeros.
  list->curveSegmentsArray()[0].points[1] = before;
  list->curveSegmentsArray()[knots.size() - 2].points[2] = after;
  return list;
}

Ref<OVCurveList> identity() {
  return listThrough({{0, 0}, {1.0 / 3, 1.0 / 3}, {2.0 / 3, 2.0 / 3}, {1, 1}}, 0, {-0.1, -0.1}, {1.1, 1.1});
}

// Eight bytes of type and five points of two doubles: 8 + 5 * 16 = 88, with no padding.
TEST(OVCurveList, SegmentRecordIs88Bytes) { EXPECT_EQ(sizeof(_KRCurveSegment), 88u); }

TEST(OVCurveList, DefaultIdentitySamplesExactly) {
  std::vector<double> y(256);
  ASSERT_TRUE(identity()->plotCurveIntoArray(y.data(), 256, 0, 1));
  // Compared for exact equality, so the expected value is spelled as minimum + i * span / (count -
  // 1); another order of operations could round differently. The inner knots at 1/3 and 2/3 must
  // not bring in an error either.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(y[i], 0 + i * (1.0 - 0) / 255) << i;
}

// Works out the smooth curve apart from the list's own code. The slope at a knot is the rise
// between its two neighbours over their distance in x. At x = 0.25, t is 0.5 and the result is
// 0.125 * 0.5 * 1 + 0.5 * 1 = 0.5625.
double hermiteReference(double x) {
  // Knots (0,0), (0.5,1), (1,0); outer points (-0.5,0) and (1.5,0).
  // Slopes: m0 = (1-0)/(0.5+0.5) = 1, m1 = (0-0)/(1-0) = 0, m2 = (0-1)/(1.5-0.5) = -1.
  double xa, ya, yb, ma, mb;
  if (x <= 0.5)
    xa = 0, ya = 0, yb = 1, ma = 1, mb = 0;
  else
    xa = 0.5, ya = 1, yb = 0, ma = 0, mb = -1;
  double h = 0.5, t = (x - xa) / h;
  return (2 * t * t * t - 3 * t * t + 1) * ya + (t * t * t - 2 * t * t + t) * h * ma + (-2 * t * t * t + 3 * t * t) * yb +
         (t * t * t - t * t) * h * mb;
}

TEST(OVCurveList, SamplingTable) {
  struct Case {
    const char* name;
    Ref<OVCurveList> list;
    double minX, maxX;
    std::vector<double> expected;
  };
  Ref<OVCurveList> smooth = listThrough({{0, 0}, {0.5, 1}, {1, 0}}, 6, {-0.5, 0}, {1.5, 0});
  // Samples are evenly spaced with both ends included, so five over 0..1 fall on 0, 0.25, 0.5,
  // 0.75 and 1. Beyond the outer knots the end values are held, and results above 1 are not
  // clamped. In the backward case, 0.75 lies on the segment from 0.4 to 1 and gives 0.7 + 0.3 *
  // 0.35 / 0.6 = 0.875.
  std::vector<Case> cases = {
      {"straight offset", listThrough({{0, 0.25}, {1, 1.25}}, 0, {}, {}), 0, 1, {0.25, 0.5, 0.75, 1.0, 1.25}},
      {"outside the knots", listThrough({{0.25, 0.1}, {0.75, 0.9}}, 0, {}, {}), -1, 2, {0.1, 0.1, 0.9, 0.9}},
      {"zero span steps", listThrough({{0, 0}, {0.5, 0.2}, {0.5, 0.8}, {1, 1}}, 0, {}, {}), 0, 1,
       {0, 0.1, 0.2, 0.9, 1}},  // the knot itself still belongs to the segment on its left
      {"backward span steps", listThrough({{0, 0}, {0.6, 0.5}, {0.4, 0.7}, {1, 1}}, 0, {}, {}), 0, 1, {0, 0.5 * 0.25 / 0.6, 0.5 * 0.5 / 0.6, 0.7 + 0.3 * (0.35 / 0.6), 1}},
      {"three smooth knots", smooth, 0, 1,
       {hermiteReference(0), hermiteReference(0.25), hermiteReference(0.5), hermiteReference(0.75), hermiteReference(1)}},
  };
  for (const Case& c : cases) {
    // The number of expected values sets the sample count, and -99 shows up any sample left
    // unwritten.
    std::vector<double> y(c.expected.size(), -99);
    ASSERT_TRUE(c.list->plotCurveIntoArray(y.data(), y.size(), c.minX, c.maxX)) << c.name;
    for (size_t i = 0; i < y.size(); ++i) EXPECT_NEAR(y[i], c.expected[i], 1e-12) << c.name << " sample " << i;
  }
}

TEST(OVCurveList, SamplingRefusals) {
  double inf = std::numeric_limits<double>::infinity();
  double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> y(8, 7.0);
  EXPECT_FALSE(foundation::make<OVCurveList>()->plotCurveIntoArray(y.data(), 8, 0, 1));
  // A single sample is refused: spacing by count - 1 would divide by zero.
  EXPECT_FALSE(identity()->plotCurveIntoArray(y.data(), 1, 0, 1));
  EXPECT_FALSE(listThrough({{0, 0}, {1, nan}}, 0, {}, {})->plotCurveIntoArray(y.data(), 8, 0, 1));
  // The knots are finite here; the infinite outer point alone must cause the refusal, since a
  // smooth segment draws on it.
  EXPECT_FALSE(listThrough({{0, 0}, {1, 1}}, 6, {-inf, 0}, {2, 2})->plotCurveIntoArray(y.data(), 8, 0, 1));
  // A finite list whose result overflows.
  EXPECT_FALSE(listThrough({{0, -1e308}, {1e-300, 1e308}}, 0, {}, {})->plotCurveIntoArray(y.data(), 8, 0, 1));
  // A refused call must leave the caller's array as it was, even when the overflow only shows in
  // the computed result: 1e308 - -1e308 is beyond the range of a double.
  for (double v : y) EXPECT_EQ(v, 7.0);
}

TEST(OVCurveList, OutOfRangeIndexesAreHarmless) {
  Ref<OVCurveList> list = identity();
  Ref<OVCurveList> before = list->copy();
  // Three segments make 2 the last valid index. Reading at 3 gives a zeroed record, and the edits
  // below must change nothing.
  _KRCurveSegment z = list->segmentAtIndex(3);
  EXPECT_EQ(z.type, 0u);
  for (const KRPoint& p : z.points) EXPECT_TRUE(p.x == 0 && p.y == 0);
  list->setSegmentForIndex(segment(6, {5, 5}, {6, 6}), 3);
  // The type comes first and the index second, so this aims at segment 99.
  list->setSegmentTypeForIndex(6, 99);
  list->deleteSegmentAtIndex(7);
  // Inserting at the count itself is an append, so an index beyond it is needed to be out of
  // range.
  list->insertContinuousSegmentAtIndex(segment(0, {}, {}), 9);
  EXPECT_TRUE(*list == *before);
  // Growing from three to five segments must leave the new ones zeroed.
  list->setNumberOfSegments(5);
  EXPECT_EQ(list->segmentTypeAtIndex(4), 0u);
  EXPECT_EQ(list->segmentAtIndex(4).points[0].x, 0);
}

TEST(OVCurveList, InsertKeepsContinuity) {
  Ref<OVCurveList> list = identity();
  // The given start of 9, 9 is dropped in favour of the previous segment's end. Only the type and
  // the end point are taken over, and the following segment is pulled to that end.
  list->insertContinuousSegmentAtIndex(segment(6, {9, 9}, {0.5, 0.4}), 1);
  ASSERT_EQ(list->numberOfSegments(), 4u);
  EXPECT_EQ(list->segmentAtIndex(1).points[4].x, 1.0 / 3);  // starts where segment 0 ends
  EXPECT_EQ(list->segmentAtIndex(1).type, 6u);
  EXPECT_EQ(list->segmentAtIndex(2).points[4].x, 0.5);  // the old segment 1 starts at the new end
  EXPECT_EQ(list->segmentAtIndex(2).points[4].y, 0.4);

  // A new first segment takes over the outer point of the old one, and the old one now starts at
  // the new end, -0.5.
  list->insertContinuousSegmentAtIndex(segment(0, {-1, -1}, {-0.5, 0}), 0);
  EXPECT_EQ(list->segmentAtIndex(0).points[1].x, -0.1);  // the outer point moved
  EXPECT_EQ(list->segmentAtIndex(1).points[4].x, -0.5);
  // An append starts at the old end, x = 1, and takes over the outer point behind the curve.
  list->insertContinuousSegmentAtIndex(segment(0, {}, {2, 2}), list->numberOfSegments());
  size_t last = list->numberOfSegments() - 1;
  EXPECT_EQ(list->segmentAtIndex(last).points[4].x, 1);
  EXPECT_EQ(list->segmentAtIndex(last).points[2].x, 1.1);
}

TEST(OVCurveList, DeleteJoinsNeighbours) {
  Ref<OVCurveList> list = listThrough({{0, 0}, {0.25, 0.5}, {0.5, 0.2}, {1, 1}}, 0, {-0.1, -0.2}, {1.1, 1.2});
  // Removing the middle segment drops the knot 0.5, 0.2: the next segment now starts where segment
  // 0 ends.
  list->deleteSegmentAtIndex(1);
  ASSERT_EQ(list->numberOfSegments(), 2u);
  EXPECT_EQ(list->segmentAtIndex(1).points[4].x, 0.25);
  EXPECT_EQ(list->segmentAtIndex(1).points[4].y, 0.5);
  // Deleting an end segment must hand its outer point to the new end segment, or the curve would
  // lose it; `other` checks the same at the far end.
  list->deleteSegmentAtIndex(0);
  ASSERT_EQ(list->numberOfSegments(), 1u);
  EXPECT_EQ(list->segmentAtIndex(0).points[1].y, -0.2);
  Ref<OVCurveList> other = listThrough({{0, 0}, {0.5, 0.5}, {1, 1}}, 0, {-0.1, -0.1}, {1.1, 1.3});
  other->deleteSegmentAtIndex(1);
  ASSERT_EQ(other->numberOfSegments(), 1u);
  EXPECT_EQ(other->segmentAtIndex(0).points[2].y, 1.3);
}

TEST(OVCurveList, ConvertsRangeToSmooth) {
  Ref<OVCurveList> list = identity();
  // The range reaches past the three segments and must be cut off at the last one, leaving segment
  // 0 straight.
  list->convertToFcurveStyleCardinalSegmentsInRange(1, 5);
  EXPECT_EQ(list->segmentTypeAtIndex(0), 0u);
  EXPECT_EQ(list->segmentTypeAtIndex(1), 6u);
  EXPECT_EQ(list->segmentTypeAtIndex(2), 6u);
}

Ref<OVCurveList> closedShape(size_t n, uint64_t type) {
  Ref<OVCurveList> list = foundation::make<OVCurveList>();
  std::vector<KRPoint> k;
  // Places n + 1 knots around the unit circle. 6.28 is only close to a full turn, so checks
  // against a knot must use the same number.
  for (size_t i = 0; i <= n; ++i) k.push_back({std::cos(i * 6.28 / (n + 1)), std::sin(i * 6.28 / (n + 1))});
  list->setNumberOfSegments(n);
  for (size_t i = 0; i < n; ++i) list->setSegmentForIndex(segment(type, k[i], k[i + 1]), i);
  // Leads from the last knot back to the first, which makes n + 1 pieces in all. It is a local, so
  // the list must take over its contents to be usable after the return.
  _KRCurveSegment closing = segment(type, k[n], k[0]);
  list->setClosingSegment(&closing);
  return list;
}

TEST(OVCurveList, VertexCounts) {
  for (size_t n : {1u, 3u, 7u}) {
    size_t count = 0;
    // Room for 400 vertices of four doubles each; the largest case needs 32 * 8 = 256.
    std::vector<double> v(4 * 400, -5);
    ASSERT_TRUE(closedShape(n, 0)->getXYZWVertices(v.data(), 400, 32, &count));
    // A straight piece gives one vertex and a smooth one 32. For n = 3 that is 4 and 128, with the
    // closing piece counted.
    EXPECT_EQ(count, n + 1);
    ASSERT_TRUE(closedShape(n, 6)->getXYZWVertices(v.data(), 400, 32, &count));
    EXPECT_EQ(count, 32 * (n + 1));
    EXPECT_EQ(v[2], 0);
    EXPECT_EQ(v[3], 1);
    // A sample at t = 0 is the segment's knot.
    EXPECT_NEAR(v[4 * 32], std::cos(6.28 / (n + 1)), 1e-12);

    // Too small: nothing beyond the array is written, and the count needed is told.
    std::vector<double> small(4 * 10 + 4, -5);
    EXPECT_FALSE(closedShape(n, 6)->getXYZWVertices(small.data(), 10, 32, &count));
    EXPECT_EQ(count, 32 * (n + 1));
    for (size_t i = 40; i < small.size(); ++i) EXPECT_EQ(small[i], -5);
  }
}

TEST(OVCurveList, PlistAndArchiveRoundTrips) {
  Ref<OVCurveList> list = closedShape(3, 6);
  // Fills what closedShape leaves zero, and the next lines mix the types and set a colour, so that
  // a field lost on the way shows up in the comparison.
  list->curveSegmentsArray()[1].points[3] = {0.125, -7};
  list->setSegmentTypeForIndex(0, 2);
  list->setRGBA({0.2, 0.4, 0.6, 0.8});
  Ref<OVCurveList> back = OVCurveList::initWithPlistDictionary(list->plistRepresentation());
  ASSERT_TRUE(back);
  EXPECT_TRUE(*back == *list);

  // The class must be registered before the archive is read back, so that its name can be turned
  // into an object.
  OVCurveList::registerArchiveClass();
  Ref<foundation::Error> error;
  auto bytes = foundation::KeyedArchiver::archivedDataWithRootObject(Value(list), &error);
  ASSERT_TRUE(bytes) << (error ? error->localizedDescription() : "");
  auto value = foundation::KeyedUnarchiver::unarchiveObjectWithData(*bytes, &error);
  ASSERT_TRUE(value);
  OVCurveList* decoded = value->asObject<OVCurveList>();
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(*decoded == *list);
  EXPECT_TRUE(decoded->isClosed());
}

TEST(OVCurveList, MalformedDictionaries) {
  Dictionary good = identity()->plistRepresentation();
  // Works on copies: the segment is taken out, edited and put back at each level, and `good` stays
  // intact for the next case. A null value removes the key.
  auto withSegment = [&](const char* key, Value v) {
    Dictionary d = good;
    Array segments = d["segments"].array();
    Dictionary s = segments[0].dictionary();
    if (v.isNull())
      s.remove(key);
    else
      s.set(key, v);
    segments[0] = Value(s);
    d.set("segments", Value(segments));
    return d;
  };
  double inf = std::numeric_limits<double>::infinity();
  Array many;
  // Each entry is a valid segment, so only their number can be the reason for the refusal.
  for (int i = 0; i < 4097; ++i) many.push_back(good["segments"].array()[0]);
  Dictionary tooMany = good;
  tooMany.set("segments", Value(many));
  Dictionary noSegments = good;
  noSegments.remove("segments");
  std::vector<std::pair<const char*, Dictionary>> bad = {
      {"missing start", withSegment("start", Value())},
      {"missing end", withSegment("end", Value())},
      {"infinite point", withSegment("end", Value(Array{Value(inf), Value(1.0)}))},
      {"type 3", withSegment("type", Value(3))},
      {"point not an array", withSegment("p1", Value("x"))},
      {"4097 segments", tooMany},
      {"no segments key", noSegments},
  };
  for (const auto& [name, d] : bad) EXPECT_FALSE(OVCurveList::initWithPlistDictionary(d)) << name;
  // Unlike start and end, p2 may be absent and then reads as zero; unknown keys are ignored.
  Dictionary extra = withSegment("p2", Value());
  extra.set("unknown", Value(3));
  Ref<OVCurveList> read = OVCurveList::initWithPlistDictionary(extra);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->segmentAtIndex(0).points[2].x, 0);
}

TEST(OVCurveList, CopiesAreIndependent) {
  Ref<OVCurveList> list = identity();
  Ref<OVCurveList> c = list->copy();
  EXPECT_TRUE(*c == *list);
  // curveSegmentsArray gives write access to the stored segments, so this edit would show in the
  // original if the two lists shared storage.
  c->curveSegmentsArray()[0].points[0].y = 0.9;
  c->deleteSegmentAtIndex(2);
  EXPECT_EQ(list->numberOfSegments(), 3u);
  EXPECT_EQ(list->segmentAtIndex(0).points[0].y, 1.0 / 3);
}

}  // namespace
