/*
 * Steps four 64-bit words of state and derives every range and distribution from that one stream.
 * The order of calls matters: rejection loops take a varying number of steps, and gaussian keeps a
 * second result for its next call, so adding or moving a draw changes the values after it.
 */
#include "platform/foundation/RandomState.h"

#include <chrono>
#include <cmath>
#include <random>

namespace foundation {

namespace {

uint64_t splitmix64(uint64_t& x) {
  uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

}  // namespace

RandomState::RandomState(uint64_t seed) {
  // splitmix64 advances the local seed, giving four different words even for seed 0. The generator
  // could never leave an all-zero state.
  for (auto& s : s_) s = splitmix64(seed);
}

RandomState RandomState::seeded() {
  std::random_device device;
  uint64_t seed = (uint64_t(device()) << 32) ^ device();
  seed ^= static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return RandomState(seed);
}

uint64_t RandomState::nextUInt64() {
  uint64_t result = rotl(s_[1] * 5, 7) * 9;
  uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = rotl(s_[3], 45);
  return result;
}

uint64_t RandomState::uniformBelow(uint64_t bound) {
  // Rejects the top partial block, so every value is equally likely.
  uint64_t limit = UINT64_MAX - (UINT64_MAX % bound + 1) % bound;
  // For bound 10, 2^64 leaves remainder 6, so the top 6 values are drawn again; for bound 8
  // nothing is rejected.
  uint64_t x;
  do {
    x = nextUInt64();
  } while (x > limit);
  return x % bound;
}

int64_t RandomState::uniformInt64(int64_t low, int64_t high) {
  if (low >= high) return low;
  uint64_t span = static_cast<uint64_t>(high) - static_cast<uint64_t>(low);
  // Over the full 64-bit range span + 1 would wrap to 0, and uniformBelow would divide by zero.
  uint64_t offset = span == UINT64_MAX ? nextUInt64() : uniformBelow(span + 1);
  return static_cast<int64_t>(static_cast<uint64_t>(low) + offset);
}

int32_t RandomState::uniformInt32(int32_t low, int32_t high) {
  return static_cast<int32_t>(uniformInt64(low, high));
}

double RandomState::uniformDouble() { return static_cast<double>(nextUInt64() >> 11) * 0x1.0p-53; }

double RandomState::gaussian(double mean, double deviation) {
  if (hasSpare_) {
    hasSpare_ = false;
    return mean + deviation * spare_;
  }
  double u, v, s;
  do {
    u = 2.0 * uniformDouble() - 1.0;
    v = 2.0 * uniformDouble() - 1.0;
    s = u * u + v * v;
  } while (s >= 1.0 || s == 0.0);
  double factor = std::sqrt(-2.0 * std::log(s) / s);
  // Kept unscaled, so the next call applies its own mean and deviation.
  spare_ = v * factor;
  hasSpare_ = true;
  return mean + deviation * u * factor;
}

}  // namespace foundation
