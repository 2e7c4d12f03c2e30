/*
 * Checks that a seeded generator repeats its sequence, keeps integers within inclusive bounds and
 * gives normal values with the requested moments. The seeds are fixed, so even the statistical
 * checks get the same draws on each run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "platform/foundation/RandomState.h"

using foundation::RandomState;

namespace {

TEST(RandomState, FixedSeedGivesFixedSequence) {
  RandomState a(42), b(42), c(43);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(a.nextUInt64(), b.nextUInt64());
  EXPECT_NE(RandomState(42).nextUInt64(), c.nextUInt64());
  // The sequence is the generator's own, the same on every machine.
  RandomState pinned(1);
  EXPECT_EQ(pinned.uniformInt32(4096, 2147479552), RandomState(1).uniformInt32(4096, 2147479552));
  RandomState known(0);
  // A literal first output catches a changed algorithm, which comparing two generators of the same
  // build would miss.
  EXPECT_EQ(known.nextUInt64(), 0x99ec5f36cb75f2b4ull);
}

TEST(RandomState, IntegerRangesAreInclusive) {
  struct Range {
    int32_t low, high;
  };
  // {7, 7} has to return 7 on each draw, and the last range spans 2^32 values, more than a 32-bit
  // width can count.
  const Range ranges[] = {{0, 1}, {-3, 3}, {7, 7}, {4096, 2147479552}, {INT32_MIN, INT32_MAX}};
  RandomState r(7);
  for (const auto& range : ranges) {
    std::set<int32_t> seen;
    for (int i = 0; i < 2000; ++i) {
      int32_t v = r.uniformInt32(range.low, range.high);
      ASSERT_GE(v, range.low);
      ASSERT_LE(v, range.high);
      seen.insert(v);
    }
    // Widened first, because INT32_MAX - INT32_MIN overflows int32_t. For {-3, 3} the difference
    // is 6, so seven distinct values are expected.
    if (int64_t(range.high) - range.low < 10) {
      EXPECT_EQ(seen.size(), size_t(range.high - range.low + 1)) << "every value of a small range comes up";
    }
  }
}

TEST(RandomState, GaussianHasItsMeanAndDeviation) {
  RandomState r(99);
  const int n = 200000;
  double sum = 0, sumSq = 0;
  for (int i = 0; i < n; ++i) {
    double v = r.gaussianFloat(1.0f, 0.5f);
    sum += v;
    sumSq += v * v;
  }
  double mean = sum / n;
  // Variance is the mean square less the squared mean: ideally 1.25 - 1.0 = 0.25, whose root is
  // 0.5.
  double deviation = std::sqrt(sumSq / n - mean * mean);
  EXPECT_NEAR(mean, 1.0, 0.01);
  EXPECT_NEAR(deviation, 0.5, 0.01);
}

}  // namespace
