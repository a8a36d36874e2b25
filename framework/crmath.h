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
// rounding to an integer done by adding and taking away 1.5 * 2^52 (to an
// even integer, 1.5 * 2^53). The double result is within a few units of its
// last place of the true value, so rounding it to float gives the nearest
// float unless the true value lies within some 2^-52 of itself of halfway
// between two floats. The exhaustive check of tools/check-crmath.sh
// compares every argument of the domains below with an independent
// reference: sin, cos, exp and pow have no such argument there; exp2 has
// two, which a rounding test (the double result, nudged by 2^-46 of itself
// either way, rounds to two different floats) sends to a table of their
// nearest floats. The check proves every result of these domains the
// nearest float:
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
// sin and cos share one reduction, by a multiple of pi, and one odd
// polynomial of the reduced argument: the cosine is reduced half a period
// further. sin4 and cos4 take four arguments at a time, the same steps
// written once for a double and for simd::QuadDoubles (four doubles in the
// lanes of each build's vector registers, or of its scalar unit where the
// vector unit has no double lanes: framework/simd/), and give exactly the
// bits of sin and cos. All of it is inline, allocation-free and safe on the
// audio thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "framework/simd/lanes.h"

namespace kiv::crmath {

namespace detail {

// Adding this and taking it away again rounds a double of magnitude below
// 2^51 to the nearest integer (ties to even); the integer sits in the low
// bits of the sum.
constexpr double kRoundShift = 0x1.8p52;

// The same at twice the scale: a double of magnitude below 2^52 to the
// nearest even integer 2j; the lowest bit of the sum's mantissa is j's.
constexpr double kEvenShift = 0x1.8p53;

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

// sin r = r + r^3 P(r^2) for |r| <= pi/2: P's coefficients, lowest first,
// minimax in the relative error of the sine (tools/crmath/remez_sin.py). The
// approximation is within 2^-52.5 of sin r, of the order of the evaluation's
// own roundings, and no more is needed: of all the sines and cosines of the
// domain, the one closest to halfway between two floats (cos 0.0088195559)
// lies 2^-53.1 of itself from it, and the double results, approximation and
// roundings together, fall on the right side of every halfway point (the
// exhaustive check is the proof). One term less leaves 2^-43.7, and 126
// sines and cosines of the domain that are not the nearest float.
constexpr double kSinPoly[7] = {
    -0x1.55555555554a8p-3,  0x1.111111110a54cp-7,  -0x1.a01a019a63e59p-13, 0x1.71de38061f623p-19,
    -0x1.ae63557c44931p-26, 0x1.60e6b77a5444ap-33, -0x1.9f142c837cf9dp-41,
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

// The sine's and cosine's steps are templates of D, a double or four of
// them in the lanes of a simd::QuadDoubles: the same operations in the same
// order either way, so each lane has the bits of the one double. fmaOf is
// std::fma for a double (simd's, found through its argument, for the
// lanes).
[[gnu::always_inline]] inline double fmaOf(double a, double b, double c) {
  return std::fma(a, b, c);
}

// The constants of the sine's steps, each at its place: 2/pi, the shift
// of even integers, the three parts of -pi/2, then kSinPoly.
enum SinStep : int { kAtTwoOverPi, kAtEvenShift, kAtHalfPi1, kAtHalfPi2, kAtHalfPi3, kAtSinPoly };
inline constexpr double kSinSteps[12] = {
    kTwoOverPi,  kEvenShift,  -kHalfPi1,   -kHalfPi2,   -kHalfPi3,   kSinPoly[0],
    kSinPoly[1], kSinPoly[2], kSinPoly[3], kSinPoly[4], kSinPoly[5], kSinPoly[6],
};
// The steps take them as literals of D (each a splat where it is used, in
// a loop kept in registers), or from a table through one base address
// (sinOfTable).
template <class D>
struct LiteralSteps {
  [[gnu::always_inline]] D operator()(int i) const { return D(kSinSteps[i]); }
};

// x reduced for the sine (kCosine false) or the cosine: r = x - m pi/2,
// |r| <= pi/2 (up to a few units of its last place), with m the even integer
// 2j nearest 2x/pi for the sine, and for the cosine the odd one 2j - 1,
// from the even integer nearest 2x/pi + 1 (an odd offset does not fit in a
// shift of even integers). Then sin x = sin(r + j pi) and
// cos x = sin(x + pi/2) = sin(r + j pi) are both (-1)^j sin r. The first
// step, x - m kHalfPi1, is exact wherever r is small (x and m kHalfPi1 are
// both multiples of 2^-52 there, and |r| < 2), so r stays accurate to its
// own last place near the zeros, where x is close to m pi/2.
template <class D>
struct Reduced {
  D r;
  D shifted;  // kEvenShift + 2j: its mantissa's lowest bit is j's parity
};

template <bool kCosine, class D, class K = LiteralSteps<D>>
[[gnu::always_inline]] inline Reduced<D> reduce(D x, K k = {}) {
  D shifted, m;
  if constexpr (kCosine) {
    shifted = fmaOf(x, k(kAtTwoOverPi), D(1.0)) + k(kAtEvenShift);
    m = (shifted - k(kAtEvenShift)) - 1.0;
  } else {
    shifted = fmaOf(x, k(kAtTwoOverPi), k(kAtEvenShift));
    m = shifted - k(kAtEvenShift);
  }
  // x - m kHalfPi1 rounded once, as fma(m, -kHalfPi1, x): the exact
  // product is the same whichever factor carries the sign, and a negated
  // constant costs nothing. (Written fma(-m, kHalfPi1, x), GCC 12.2 negates
  // the four lanes of m on x86-64 with one more instruction instead of
  // making vfnmadd: sin4 8.7 instructions a sine against 8.5.)
  D r = fmaOf(m, k(kAtHalfPi1), x);
  r = fmaOf(m, k(kAtHalfPi2), r);
  r = fmaOf(m, k(kAtHalfPi3), r);
  return {r, shifted};
}

// sin r for |r| <= pi/2 (and a hair beyond), by Horner's rule in r^2.
template <class D, class K = LiteralSteps<D>>
[[gnu::always_inline]] inline D sinPoly(D r, K k = {}) {
  const D s = r * r;
  D p = k(kAtSinPoly + 6);
#pragma GCC unroll 16
  for (int i = 5; i >= 0; --i) p = fmaOf(p, s, k(kAtSinPoly + i));
  return fmaOf(r * s, p, r);
}

// The float of (-1)^j v, j's parity the lowest bit of shifted: v rounded,
// then the sign flipped (rounding to nearest is symmetric, so either order
// gives the same bits); and the same in four lanes.
inline float signedFloat(double v, double shifted) {
  return floatOf(bitsOf(static_cast<float>(v)) ^ (static_cast<uint32_t>(bitsOf(shifted)) << 31));
}
[[gnu::always_inline]] inline simd::Quad signedFloat(simd::QuadDoubles v,
                                                     simd::QuadDoubles shifted) {
  return simd::floatsOf(simd::bitsOf(simd::narrowedOf(v)) ^ simd::signsOfLowBits(shifted));
}
[[gnu::always_inline]] inline simd::Pair signedFloat(simd::PairDoubles v,
                                                     simd::PairDoubles shifted) {
  return simd::signedNarrowedOf(v, shifted);
}

// Always inline: a call would cost more than the sine, and in a loop the
// constants stay in registers (GCC calls it out of line on armhf otherwise).
// A float for a double x, a Quad for a QuadDoubles.
template <bool kCosine, class D, class K = LiteralSteps<D>>
[[gnu::always_inline]] inline auto sinCos(D x, K k = {}) {
  const Reduced<D> red = reduce<kCosine>(x, k);
  return signedFloat(sinPoly(red.r, k), red.shifted);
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
[[gnu::always_inline]] inline float sin(float x) {
  return detail::sinCos<false>(static_cast<double>(x));
}

// cos x, correctly rounded to float for 0 <= x <= 6.2831855.
[[gnu::always_inline]] inline float cos(float x) {
  return detail::sinCos<true>(static_cast<double>(x));
}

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

// Four sines (kCosine false) or cosines in the lanes of a QuadDoubles: each
// lane the operations of sinCos on one double in the same order, so the
// bits of sin and cos.
template <bool kCosine>
[[gnu::always_inline]] inline void sinCos4(const float* in, float* out) {
  simd::store(out, sinCos<kCosine>(simd::widenedOf(simd::Quad::load(in))));
}

}  // namespace detail

// sin of x[0..3] into out[0..3], the bits of sin.
[[gnu::always_inline]] inline void sin4(const float* x, float* out) {
  detail::sinCos4<false>(x, out);
}
namespace detail {
// kSinSteps, each twice (a lane pair of equal doubles).
struct SinPairs {
  alignas(16) double at[12][2];
};
constexpr SinPairs sinPairsOf() {
  SinPairs p{};
  for (int i = 0; i < 12; ++i) p.at[i][0] = p.at[i][1] = kSinSteps[i];
  return p;
}
inline constexpr SinPairs kSinPairs = sinPairsOf();

// The steps' constants loaded from kSinPairs through one base address.
template <class D>
struct TableSteps {
  const double* table;
  [[gnu::always_inline]] D operator()(int i) const { return D::loadEqual(table + 2 * i); }
};

// sin on the lanes of D (QuadDoubles or PairDoubles), its constants from
// the table: as literals each would be a splat of its own, two
// instructions apiece where a block's sines are one or two vectors and
// nothing keeps them in registers.
template <class D>
[[gnu::always_inline]] inline auto sinOfTable(D xd) {
  return sinCos<false>(xd, TableSteps<D>{simd::opaqueAddress(&kSinPairs.at[0][0])});
}
}  // namespace detail

// The sines of the lanes of a Quad, and of a Pair (two double lanes), each
// the bits of sin: for a block's few sines, which sin4's loops would pass
// through memory.
[[gnu::always_inline]] inline simd::Quad sin4(simd::Quad x) {
  return detail::sinOfTable(simd::widenedOf(x));
}
[[gnu::always_inline]] inline simd::Pair sin2(simd::Pair x) {
  return detail::sinOfTable(simd::widenedOf(x));
}

// cos of x[0..3] into out[0..3], the bits of cos.
[[gnu::always_inline]] inline void cos4(const float* x, float* out) {
  detail::sinCos4<true>(x, out);
}

}  // namespace kiv::crmath
