// Random states of the imaging layer: ranges, Gaussian moments, fixed seeds
// under the test override, distinct sequences without it, and the draw count.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/kiron/KRRandom.h"

namespace {

// Both ends of the range count, so one draw has 2^30 + 1 possible results and two unrelated
// sequences of eight have practically no chance of matching. A call adds n to the shared draw
// count.
std::vector<int32_t> draws(KRRdStateRef s, int n) {
  std::vector<int32_t> v;
  for (int i = 0; i < n; ++i) v.push_back(KRRdUniform_s_i32(s, 0, 1 << 30));
  return v;
}

TEST(KRRandom, UniformDrawsStayInTheirInclusiveRange) {
  KRRdStateRef s = KRRdStateCreateSeeded();
  ASSERT_TRUE(s);
  bool sawLow = false, sawHigh = false;
  // With seven possible values, the chance that 2000 draws miss one end is (6/7)^2000, practically
  // zero, so an unseeded state is good enough here.
  for (int i = 0; i < 2000; ++i) {
    const int32_t v = KRRdUniform_s_i32(s, -3, 3);
    ASSERT_GE(v, -3);
    ASSERT_LE(v, 3);
    sawLow |= v == -3;
    sawHigh |= v == 3;
  }
  EXPECT_TRUE(sawLow && sawHigh);
  EXPECT_EQ(KRRdUniform_s_i32(s, 5, 5), 5);
  // Reversed bounds are no error: the lower bound argument comes back.
  EXPECT_EQ(KRRdUniform_s_i32(s, 7, 2), 7);
  int64_t full = 0;
  for (int i = 0; i < 1000; ++i) full |= int64_t(KRRdUniform_s_i32(s, INT32_MIN, INT32_MAX) < 0 ? 1 : 2);
  EXPECT_EQ(full, 3);  // both signs over the full 32-bit range
  KRRdStateDestroy(s);
  KRRdStateDestroy(nullptr);
  EXPECT_EQ(KRRdUniform_s_i32(nullptr, 4, 9), 4);
  EXPECT_EQ(KRRdGaussian_s(nullptr, 1.5f, 2.0f), 1.5f);
}

TEST(KRRandom, GaussianDrawsHaveTheirMeanAndDeviation) {
  // The override matters only while a state is being created, so it is switched off again before
  // the draws. A fixed seed gives the same sample on each run and keeps the narrow tolerances
  // below from failing by chance.
  KRRdSetSeedOverrideForTesting(KRTrue, 1234);
  KRRdStateRef s = KRRdStateCreateSeeded();
  KRRdSetSeedOverrideForTesting(KRFalse, 0);
  double sum = 0, sq = 0;
  const int n = 200000;
  for (int i = 0; i < n; ++i) {
    const double v = KRRdGaussian_s(s, 0.0f, 0.5f);
    sum += v;
    sq += v * v;
  }
  const double mean = sum / n, dev = std::sqrt(sq / n - mean * mean);
  EXPECT_NEAR(mean, 0.0, 0.005);
  EXPECT_NEAR(dev, 0.5, 0.005);
  KRRdStateDestroy(s);
}

TEST(KRRandom, TheOverrideFixesSeedsAndStatesDifferWithoutIt) {
  KRRdSetSeedOverrideForTesting(KRTrue, 42);
  KRRdStateRef a = KRRdStateCreateSeeded(), b = KRRdStateCreateSeeded();
  // Setting the override again restarts the seeds: a2 is the first state after it, as a was, while
  // b was the second and differs.
  KRRdSetSeedOverrideForTesting(KRTrue, 42);
  KRRdStateRef a2 = KRRdStateCreateSeeded();
  KRRdSetSeedOverrideForTesting(KRFalse, 0);
  KRRdStateRef c = KRRdStateCreateSeeded(), d = KRRdStateCreateSeeded();
  const uint64_t before = KRRdGetDrawCount();
  const auto va = draws(a, 8), vb = draws(b, 8), va2 = draws(a2, 8), vc = draws(c, 8), vd = draws(d, 8);
  EXPECT_EQ(KRRdGetDrawCount() - before, 40u);
  EXPECT_EQ(va, va2);
  EXPECT_NE(va, vb);
  EXPECT_NE(vc, vd);
  for (KRRdStateRef s : {a, b, a2, c, d}) KRRdStateDestroy(s);
}

}  // namespace
