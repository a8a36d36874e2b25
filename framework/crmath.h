// Our own sine, cosine, exp, exp2 and pow, correctly rounded to float over
// the arguments the echo feeds them, so that what the engine computes (and
// the parameters' logarithmic law, which maps the Time control) no longer
// depends on the C library of the device (its version or vendor) and every
// build gives the same bits. (Here rather than in engine/ so that the
// parameter mapping can use it as well.)
//
// Each function evaluates in double precision with the same operations in
// the same order on every build: no call into the C library, every fused
// step written as std::fma (the flags forbid other contractions), the
// rounding to an integer done by adding and taking away 1.5 * 2^52. The
// double result is within a few units of its last place of the true value,
// so rounding it to float gives the nearest float unless the true value lies
// within some 2^-52 of itself of halfway between two floats. The exhaustive
// check of tools/check-crmath.sh compares every argument of the domains
// below with an independent reference: sin, cos, exp and pow have no such
// argument there; exp2 has two, which a rounding test (the double result,
// nudged by 2^-46 of itself either way, rounds to two different floats)
// sends to a table of their nearest floats. The check proves every result of
// these domains the nearest float:
//
//   sin, cos    0 <= x <= 6.2831855 (the float 2 pi rounds to, kTwoPi)
//   exp         -16384 <= x <= 0
//   exp2        -1 <= x <= 15
//   pow         0.1, 40, 50 and 125 to 0 <= y <= 1, 10 to -0.6 <= y <= 0.3
//
// Outside them the functions compute the same way (exp and exp2 give 0 and
// infinity beyond the float range, pow wants a positive finite base), but
// nothing there is checked.
//
// sin4 and cos4 take four arguments at a time in vector lanes (AVX on
// x86-64, NEON on 64-bit Arm) and give exactly the bits of sin and cos. All
// of it is inline, allocation-free and safe on the audio thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__AVX__)
#include <immintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace kiv::crmath {

namespace detail {

// Adding this and taking it away again rounds a double of magnitude below
// 2^51 to the nearest integer (ties to even); the integer sits in the low
// bits of the sum.
constexpr double kRoundShift = 0x1.8p52;

// pi/2 in three parts (the sum is pi/2 to about 160 bits) and 2/pi.
constexpr double kHalfPi1 = 0x1.921fb54442d18p+0;
constexpr double kHalfPi2 = 0x1.1a62633145c07p-54;
constexpr double kHalfPi3 = -0x1.f1976b7ed8fbcp-110;
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;

// ln 2 in two parts, 1/ln 2.
constexpr double kLn2Hi = 0x1.62e42fefa39efp-1;
constexpr double kLn2Lo = 0x1.abc9e3b39803fp-56;
constexpr double kInvLn2 = 0x1.71547652b82fep+0;

// exp2's rounding test's nudge: far above the double evaluation's error (a
// few parts in 2^52), far below a float's half unit (2^-25 of itself).
constexpr double kNudgeUp = 1.0 + 0x1p-46;
constexpr double kNudgeDown = 1.0 - 0x1p-46;

inline uint64_t bitsOf(double x) {
  uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

inline double doubleOf(uint64_t u) {
  double x;
  std::memcpy(&x, &u, sizeof x);
  return x;
}

inline uint32_t bitsOf(float x) {
  uint32_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

inline float floatOf(uint32_t u) {
  float x;
  std::memcpy(&x, &u, sizeof x);
  return x;
}

// 2^k for -1022 <= k <= 1023.
inline double powerOfTwo(int32_t k) {
  return doubleOf(static_cast<uint64_t>(static_cast<int64_t>(k) + 1023) << 52);
}

// The integer k of a sum x + kRoundShift (|k| < 2^31), from its low bits.
inline int32_t integerOf(double shifted) {
  return static_cast<int32_t>(static_cast<uint32_t>(bitsOf(shifted)));
}

// Taylor coefficients of sin r / r - 1 and cos r - 1 in r^2 (the nearest
// doubles to -1/3!, 1/5!, ... and -1/2!, 1/4!, ...). For |r| <= pi/4 the
// terms left out are below 2^-62 of the result.
constexpr double kSin[8] = {
    -0x1.5555555555555p-3,  0x1.1111111111111p-7,  -0x1.a01a01a01a01ap-13, 0x1.71de3a556c734p-19,
    -0x1.ae64567f544e4p-26, 0x1.6124613a86d09p-33, -0x1.ae7f3e733b81fp-41, 0x1.952c77030ad4ap-49,
};
constexpr double kCos[9] = {
    -0x1.0000000000000p-1,  0x1.5555555555555p-5,   -0x1.6c16c16c16c17p-10,
    0x1.a01a01a01a01ap-16,  -0x1.27e4fb7789f5cp-22, 0x1.1eed8eff8d898p-29,
    -0x1.93974a8c07c9dp-37, 0x1.ae7f3e733b81fp-45,  -0x1.6827863b97d97p-53,
};

// Taylor coefficients of (e^r - 1) / r, 1/1! .. 1/14!; for |r| <= 0.35 the
// terms left out are below 2^-66 of the result.
constexpr double kExp[14] = {
    0x1.0000000000000p+0,  0x1.0000000000000p-1,  0x1.5555555555555p-3,  0x1.5555555555555p-5,
    0x1.1111111111111p-7,  0x1.6c16c16c16c17p-10, 0x1.a01a01a01a01ap-13, 0x1.a01a01a01a01ap-16,
    0x1.71de3a556c734p-19, 0x1.27e4fb7789f5cp-22, 0x1.ae64567f544e4p-26, 0x1.1eed8eff8d898p-29,
    0x1.6124613a86d09p-33, 0x1.93974a8c07c9dp-37,
};

// An argument whose double result lies so close to halfway between two
// floats that the plain rounding takes the wrong one, and the right one.
struct Exception {
  uint32_t argument;
  uint32_t result;
};

// exp2's exceptions over its checked domain, as the exhaustive check lists
// them.
constexpr Exception kExp2Exceptions[] = {
    {0x3b429d37u, 0x3f804385u},  // 2^0.0029695758 = 1.0020604729652405 (just above halfway)
    {0xbcf3a937u, 0x3f7ac6b1u},  // 2^-0.029743774 = 0.9795942604541779 (just above halfway)
};

// The float of a double result y of the argument x: the nearest, unless the
// rounding test finds y too close to halfway between two floats and x is one
// of the `count` exceptions.
inline float roundResult(double y, float x, const Exception* exceptions, size_t count) {
  const float lo = static_cast<float>(y * kNudgeDown), hi = static_cast<float>(y * kNudgeUp);
  if (__builtin_expect(lo == hi, 1)) return static_cast<float>(y);
  const uint32_t key = bitsOf(x);
  for (size_t i = 0; i < count; ++i) {
    if (exceptions[i].argument == key) return floatOf(exceptions[i].result);
  }
  return static_cast<float>(y);
}

// x reduced by the nearest multiple k of pi/2: r = x - k pi/2, |r| <= pi/4
// and a few units of the last place of r from the exact value, and k.
struct Reduced {
  double r;
  uint64_t k;  // two's complement in the low bits; k & 3 is the quadrant
};

inline Reduced reduce(float xf) {
  const double x = xf;
  const double shifted = std::fma(x, kTwoOverPi, kRoundShift);
  const double k = shifted - kRoundShift;
  double r = std::fma(-k, kHalfPi1, x);
  r = std::fma(-k, kHalfPi2, r);
  r = std::fma(-k, kHalfPi3, r);
  return {r, bitsOf(shifted)};
}

inline double sinPoly(double r) {
  const double r2 = r * r;
  double p = kSin[7];
#pragma GCC unroll 16
  for (int i = 6; i >= 0; --i) p = std::fma(p, r2, kSin[i]);
  return std::fma(r * r2, p, r);
}

inline double cosPoly(double r) {
  const double r2 = r * r;
  double p = kCos[8];
#pragma GCC unroll 16
  for (int i = 7; i >= 0; --i) p = std::fma(p, r2, kCos[i]);
  return std::fma(r2, p, 1.0);
}

// sin (cosine 0) or cos (cosine 1) of x in double, from the quadrant: with
// q = k + cosine, the result is sin r, cos r, -sin r, -cos r for q & 3 = 0..3.
inline double sinCos(float x, uint64_t cosine) {
  const Reduced red = reduce(x);
  const double s = sinPoly(red.r), c = cosPoly(red.r);
  const uint64_t q = red.k + cosine;
  const double v = (q & 1) ? c : s;
  return (q & 2) ? -v : v;
}

// e^r for |r| <= 0.35 (a little beyond ln 2 / 2).
inline double expNear0(double r) {
  double p = kExp[13];
#pragma GCC unroll 16
  for (int i = 12; i >= 0; --i) p = std::fma(p, r, kExp[i]);
  return std::fma(r, p, 1.0);
}

// 2^t in double for -151 <= t <= 129 (beyond, clamped there: 0 or infinity
// as a float).
inline double exp2Double(double t) {
  t = t < -151.0 ? -151.0 : (t > 129.0 ? 129.0 : t);
  const double shifted = t + kRoundShift;
  const double k = shifted - kRoundShift;
  const double f = t - k;  // exact: |f| <= 1/2
  const double r = std::fma(f, kLn2Hi, f * kLn2Lo);
  return expNear0(r) * powerOfTwo(integerOf(shifted));
}

// log2 of a positive finite float, in double (a few units of the last
// place). b = m 2^e with sqrt(1/2) <= m < sqrt(2); ln m = 2 atanh(s),
// s = (m - 1) / (m + 1), |s| < 0.172, from its series up to s^21.
inline double log2Double(float b) {
  uint64_t u = bitsOf(static_cast<double>(b));
  int32_t e = static_cast<int32_t>(u >> 52) - 1023;
  u = (u & 0x000fffffffffffffull) | 0x3ff0000000000000ull;
  double m = doubleOf(u);
  if (m > 1.4142135623730951) {
    m *= 0.5;
    e += 1;
  }
  const double s = (m - 1.0) / (m + 1.0);
  const double s2 = s * s;
  double p = 1.0 / 21.0;
#pragma GCC unroll 16
  for (int n = 19; n >= 1; n -= 2) p = std::fma(p, s2, 1.0 / n);
  const double lnM = 2.0 * s * p;
  return std::fma(lnM, kInvLn2, static_cast<double>(e));
}

}  // namespace detail

// sin x, correctly rounded to float for 0 <= x <= 6.2831855.
inline float sin(float x) { return static_cast<float>(detail::sinCos(x, 0)); }

// cos x, correctly rounded to float for 0 <= x <= 6.2831855.
inline float cos(float x) { return static_cast<float>(detail::sinCos(x, 1)); }

// e^x, correctly rounded to float for -16384 <= x <= 0 (0 below -104).
inline float exp(float x) {
  using namespace detail;
  const double xd = x < -104.0f ? -104.0 : (x > 89.0f ? 89.0 : static_cast<double>(x));
  const double shifted = std::fma(xd, kInvLn2, kRoundShift);
  const double k = shifted - kRoundShift;
  double r = std::fma(-k, kLn2Hi, xd);
  r = std::fma(-k, kLn2Lo, r);
  const double y = expNear0(r) * powerOfTwo(integerOf(shifted));
  return x < -104.0f ? 0.0f : static_cast<float>(y);
}

// 2^x, correctly rounded to float for -1 <= x <= 15.
inline float exp2(float x) {
  return detail::roundResult(detail::exp2Double(x), x, detail::kExp2Exceptions,
                             sizeof detail::kExp2Exceptions / sizeof detail::kExp2Exceptions[0]);
}

// base^exponent for a positive finite base, correctly rounded to float for
// the bases and exponents the engine uses: 0.1, 40, 50 and 125 raised to
// 0 <= y <= 1, 10 raised to -0.6 <= y <= 0.3.
inline float pow(float base, float exponent) {
  using namespace detail;
  const double y = exp2Double(static_cast<double>(exponent) * log2Double(base));
  return static_cast<float>(y);
}

namespace detail {

// Four sines (cosine 0) or cosines (cosine 1) in lanes, each lane the same
// operations as sinCos and the same rounding to float.
inline void sinCos4(const float* x, float* out, uint64_t cosine) {
#if defined(__AVX__)
  const __m256d xd = _mm256_cvtps_pd(_mm_loadu_ps(x));
  const __m256d shift = _mm256_set1_pd(kRoundShift);
  const __m256d shifted = _mm256_fmadd_pd(xd, _mm256_set1_pd(kTwoOverPi), shift);
  const __m256d k = _mm256_sub_pd(shifted, shift);
  const __m256d minusK = _mm256_sub_pd(_mm256_setzero_pd(), k);
  __m256d r = _mm256_fmadd_pd(minusK, _mm256_set1_pd(kHalfPi1), xd);
  r = _mm256_fmadd_pd(minusK, _mm256_set1_pd(kHalfPi2), r);
  r = _mm256_fmadd_pd(minusK, _mm256_set1_pd(kHalfPi3), r);
  const __m256d r2 = _mm256_mul_pd(r, r);
  __m256d ps = _mm256_set1_pd(kSin[7]);
#pragma GCC unroll 16
  for (int i = 6; i >= 0; --i) ps = _mm256_fmadd_pd(ps, r2, _mm256_set1_pd(kSin[i]));
  const __m256d s = _mm256_fmadd_pd(_mm256_mul_pd(r, r2), ps, r);
  __m256d pc = _mm256_set1_pd(kCos[8]);
#pragma GCC unroll 16
  for (int i = 7; i >= 0; --i) pc = _mm256_fmadd_pd(pc, r2, _mm256_set1_pd(kCos[i]));
  const __m256d c = _mm256_fmadd_pd(r2, pc, _mm256_set1_pd(1.0));
  // The quadrant from the low bits of the shifted sums. AVX has no 64-bit
  // integer lanes of 256 bits, so its two 128-bit halves are taken apart.
  const __m256i kBits = _mm256_castpd_si256(shifted);
  const __m128i add = _mm_set1_epi64x(static_cast<long long>(cosine));
  const __m128i one = _mm_set1_epi64x(1), two = _mm_set1_epi64x(2);
  const __m128i qLo = _mm_add_epi64(_mm256_castsi256_si128(kBits), add);
  const __m128i qHi = _mm_add_epi64(_mm256_extractf128_si256(kBits, 1), add);
  const __m256d oddMask =
      _mm256_castsi256_pd(_mm256_set_m128i(_mm_cmpeq_epi64(_mm_and_si128(qHi, one), one),
                                           _mm_cmpeq_epi64(_mm_and_si128(qLo, one), one)));
  const __m256d negMask = _mm256_castsi256_pd(_mm256_set_m128i(
      _mm_slli_epi64(_mm_and_si128(qHi, two), 62), _mm_slli_epi64(_mm_and_si128(qLo, two), 62)));
  const __m256d v = _mm256_blendv_pd(s, c, oddMask);
  const __m256d y = _mm256_xor_pd(v, negMask);
  _mm_storeu_ps(out, _mm256_cvtpd_ps(y));
#elif defined(__aarch64__)
  for (int half = 0; half < 2; ++half) {
    const float64x2_t xd = vcvt_f64_f32(vld1_f32(x + 2 * half));
    const float64x2_t shift = vdupq_n_f64(kRoundShift);
    const float64x2_t shifted = vfmaq_f64(shift, xd, vdupq_n_f64(kTwoOverPi));
    const float64x2_t k = vsubq_f64(shifted, shift);
    const float64x2_t minusK = vnegq_f64(k);
    float64x2_t r = vfmaq_f64(xd, minusK, vdupq_n_f64(kHalfPi1));
    r = vfmaq_f64(r, minusK, vdupq_n_f64(kHalfPi2));
    r = vfmaq_f64(r, minusK, vdupq_n_f64(kHalfPi3));
    const float64x2_t r2 = vmulq_f64(r, r);
    float64x2_t ps = vdupq_n_f64(kSin[7]);
#pragma GCC unroll 16
    for (int i = 6; i >= 0; --i) ps = vfmaq_f64(vdupq_n_f64(kSin[i]), ps, r2);
    const float64x2_t s = vfmaq_f64(r, vmulq_f64(r, r2), ps);
    float64x2_t pc = vdupq_n_f64(kCos[8]);
#pragma GCC unroll 16
    for (int i = 7; i >= 0; --i) pc = vfmaq_f64(vdupq_n_f64(kCos[i]), pc, r2);
    const float64x2_t c = vfmaq_f64(vdupq_n_f64(1.0), r2, pc);
    const uint64x2_t q = vaddq_u64(vreinterpretq_u64_f64(shifted), vdupq_n_u64(cosine));
    const uint64x2_t odd = vtstq_u64(q, vdupq_n_u64(1));
    const uint64x2_t neg = vshlq_n_u64(vandq_u64(q, vdupq_n_u64(2)), 62);
    const float64x2_t v = vbslq_f64(odd, c, s);
    const float64x2_t y = vreinterpretq_f64_u64(veorq_u64(vreinterpretq_u64_f64(v), neg));
    vst1_f32(out + 2 * half, vcvt_f32_f64(y));
  }
#else
  // 32-bit Arm: its NEON has no double lanes, and float lanes cannot carry
  // the double evaluation that makes the results the nearest floats, so the
  // four are the scalar function's, one after the other on the VFP's double
  // registers: the same bits by definition. (The same for any other target
  // without the lanes above.)
  for (int i = 0; i < 4; ++i) out[i] = static_cast<float>(sinCos(x[i], cosine));
#endif
}

}  // namespace detail

// sin of x[0..3] into out[0..3], the bits of sin.
inline void sin4(const float* x, float* out) { detail::sinCos4(x, out, 0); }

// cos of x[0..3] into out[0..3], the bits of cos.
inline void cos4(const float* x, float* out) { detail::sinCos4(x, out, 1); }

}  // namespace kiv::crmath
