// RandomState: a seeded pseudo-random generator (xoshiro256**, seeded through
// splitmix64).
//
// The same seed gives the same sequence on every machine and library: the
// generator, the integer ranges and the Gaussian draws are computed here, not
// by the standard library. Integer ranges are inclusive and unbiased; Gaussian
// draws use the polar method (only sqrt and log). One state serves one thread
// at a time; each user owns its own.
#pragma once

#include <cstdint>

namespace foundation {

class RandomState {
 public:
  explicit RandomState(uint64_t seed);
  // Seeded from the system's entropy and the clock.
  static RandomState seeded();

  uint64_t nextUInt64();
  // Uniform over [low, high], both included; low > high answers low.
  int32_t uniformInt32(int32_t low, int32_t high);
  int64_t uniformInt64(int64_t low, int64_t high);
  // Uniform over [0, 1).
  double uniformDouble();
  // Normal distribution with the given mean and standard deviation.
  double gaussian(double mean, double deviation);
  float gaussianFloat(float mean, float deviation) { return static_cast<float>(gaussian(mean, deviation)); }

 private:
  uint64_t uniformBelow(uint64_t bound);  // [0, bound), bound > 0

  uint64_t s_[4];
  double spare_ = 0;
  bool hasSpare_ = false;
};

}  // namespace foundation
