// Bit-exact half-precision conversion.
#include "platform/kiron/KRHalfFloat.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define KR_HAVE_F16C_PATH 1
#endif

#ifdef KR_HAVE_F16C_PATH
namespace {

// Hardware conversion (round to nearest even, like the scalar path) for
// processors with F16C; the bulk converters use it when present.
__attribute__((target("f16c,avx"))) void floatToHalfF16C(const float* src, uint16_t* dst, size_t count) {
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    __m128i h = _mm256_cvtps_ph(_mm256_loadu_ps(src + i), _MM_FROUND_TO_NEAREST_INT);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), h);
  }
  for (; i < count; ++i) dst[i] = KRHalfFromFloat(src[i]);
}

__attribute__((target("f16c,avx"))) void halfToFloatF16C(const uint16_t* src, float* dst, size_t count) {
  size_t i = 0;
  for (; i + 8 <= count; i += 8)
    _mm256_storeu_ps(dst + i, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i))));
  for (; i < count; ++i) dst[i] = KRFloatFromHalf(src[i]);
}

// F16C is read from CPUID directly: not every compiler knows it as a
// __builtin_cpu_supports feature name (clang 14 does not).
bool hasF16C() {
  static const bool has = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_F16C) != 0 && __builtin_cpu_supports("avx");
  }();
  return has;
}

}  // namespace
#endif

extern "C" {

uint16_t KRHalfFromFloat(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  uint32_t sign = (bits >> 16) & 0x8000u;
  uint32_t exponent = (bits >> 23) & 0xFFu;
  uint32_t mantissa = bits & 0x7FFFFFu;
  if (exponent == 0xFFu) {  // infinity or NaN
    return static_cast<uint16_t>(sign | 0x7C00u | (mantissa ? 0x200u | (mantissa >> 13) : 0u));
  }
  int32_t e = static_cast<int32_t>(exponent) - 127 + 15;
  if (e >= 31) return static_cast<uint16_t>(sign | 0x7C00u);  // overflow
  if (e <= 0) {
    if (e < -10) return static_cast<uint16_t>(sign);  // below half the smallest subnormal
    // Subnormal: shift the full significand (with its hidden bit) into place.
    uint32_t significand = mantissa | 0x800000u;
    uint32_t shift = static_cast<uint32_t>(14 - e);
    uint32_t result = significand >> shift;
    uint32_t remainder = significand & ((1u << shift) - 1u);
    uint32_t halfway = 1u << (shift - 1);
    if (remainder > halfway || (remainder == halfway && (result & 1u))) ++result;
    return static_cast<uint16_t>(sign | result);
  }
  uint32_t result = (static_cast<uint32_t>(e) << 10) | (mantissa >> 13);
  uint32_t remainder = mantissa & 0x1FFFu;
  // A carry out of the mantissa correctly bumps the exponent (up to infinity).
  if (remainder > 0x1000u || (remainder == 0x1000u && (result & 1u))) ++result;
  return static_cast<uint16_t>(sign | result);
}

float KRFloatFromHalf(uint16_t half) {
  uint32_t sign = static_cast<uint32_t>(half & 0x8000u) << 16;
  uint32_t exponent = (half >> 10) & 0x1Fu;
  uint32_t mantissa = half & 0x3FFu;
  uint32_t bits;
  if (exponent == 0) {
    if (mantissa == 0) {
      bits = sign;
    } else {  // subnormal: normalise
      int32_t e = -1;
      do {
        ++e;
        mantissa <<= 1;
      } while (!(mantissa & 0x400u));
      bits = sign | (static_cast<uint32_t>(127 - 15 - e) << 23) | ((mantissa & 0x3FFu) << 13);
    }
  } else if (exponent == 31) {
    bits = sign | 0x7F800000u | (mantissa << 13);
  } else {
    bits = sign | ((exponent - 15 + 127) << 23) | (mantissa << 13);
  }
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

void KRConvertFloatToHalf(const float* src, uint16_t* dst, size_t count) {
  if (!src || !dst) return;
#ifdef KR_HAVE_F16C_PATH
  if (hasF16C()) return floatToHalfF16C(src, dst, count);
#endif
  for (size_t i = 0; i < count; ++i) dst[i] = KRHalfFromFloat(src[i]);
}

void KRConvertHalfToFloat(const uint16_t* src, float* dst, size_t count) {
  if (!src || !dst) return;
#ifdef KR_HAVE_F16C_PATH
  if (hasF16C()) return halfToFloatF16C(src, dst, count);
#endif
  for (size_t i = 0; i < count; ++i) dst[i] = KRFloatFromHalf(src[i]);
}

}  // extern "C"
