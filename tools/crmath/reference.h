// The reference that framework/crmath.h is checked against: the nearest float
// to the true sin, cos, e^x, 2^x and b^y of a float argument, found
// independently of crmath's own evaluation.
//
// First the C library's double function (within about one unit of the last
// place of a double): when that value, nudged by 2^-46 of itself either way,
// rounds to one float, the true value does too. Otherwise (a few arguments in
// ten million) the value is evaluated again in double-double arithmetic,
// some 100 bits, from Taylor series summed until their terms vanish, and
// rounded from there with the halfway case decided exactly. The slow path
// needs nothing wider than double, so every build (32-bit Arm's long double
// is a double) checks with the same reference.
#pragma once

#include <cmath>
#include <cstdint>

namespace crmath_reference {

struct DD {
  double hi, lo;
};

inline DD twoSum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

inline DD quickTwoSum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

inline DD add(DD a, DD b) {
  DD s = twoSum(a.hi, b.hi);
  const DD t = twoSum(a.lo, b.lo);
  s.lo += t.hi;
  s = quickTwoSum(s.hi, s.lo);
  s.lo += t.lo;
  return quickTwoSum(s.hi, s.lo);
}

inline DD mul(DD a, DD b) {
  const double p = a.hi * b.hi;
  const double e = std::fma(a.hi, b.hi, -p);
  return quickTwoSum(p, e + (a.hi * b.lo + a.lo * b.hi));
}

inline DD mul(DD a, double b) { return mul(a, DD{b, 0.0}); }

inline DD div(DD a, double b) {
  const double q1 = a.hi / b;
  const DD r = add(a, mul(DD{q1, 0.0}, DD{-b, 0.0}));
  const double q2 = r.hi / b;
  return quickTwoSum(q1, q2);
}

inline DD neg(DD a) { return {-a.hi, -a.lo}; }

// pi/2 and ln 2 in three doubles each (about 160 bits).
constexpr DD kHalfPiHi = {0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54};
constexpr double kHalfPiTail = -0x1.f1976b7ed8fbcp-110;
constexpr DD kLn2 = {0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56};
constexpr double kLn2Tail = 0x1.7b57a079a1934p-111;

// sin r (cosine false) or cos r (true) for |r| <= pi/4 + a little.
inline DD taylorSinCos(DD r, bool cosine) {
  const DD r2 = mul(r, r);
  DD term = cosine ? DD{1.0, 0.0} : r;
  DD sum = term;
  for (int n = cosine ? 1 : 2; n < 60; n += 2) {
    // term *= -r^2 / (n (n + 1))
    term = div(mul(neg(term), r2), static_cast<double>(n) * (n + 1));
    sum = add(sum, term);
    if (std::fabs(term.hi) < 0x1p-115) break;
  }
  return sum;
}

inline DD sinCosDD(float xf, bool cosine) {
  const double x = xf;
  const double k = std::nearbyint(x / kHalfPiHi.hi);
  // r = x - k pi/2, each product exact in double-double.
  DD r = {x, 0.0};
  r = add(r, neg(mul(kHalfPiHi, k)));
  r = add(r, DD{-k * kHalfPiTail, 0.0});
  const int q = (static_cast<int>(k) + (cosine ? 1 : 0)) & 3;
  const DD v = taylorSinCos(r, (q & 1) != 0);
  return (q & 2) ? neg(v) : v;
}

// e^r in double-double for |r| <= 0.4.
inline DD taylorExp(DD r) {
  DD term = {1.0, 0.0}, sum = term;
  for (int n = 1; n < 60; ++n) {
    term = div(mul(term, r), static_cast<double>(n));
    sum = add(sum, term);
    if (std::fabs(term.hi) < 0x1p-115) break;
  }
  return sum;
}

// e^t for a double-double t with -110 < t < 90.
inline DD expDD(DD t) {
  const double k = std::nearbyint(t.hi / kLn2.hi);
  DD r = add(t, neg(mul(kLn2, k)));
  r = add(r, DD{-k * kLn2Tail, 0.0});
  const DD e = taylorExp(r);
  const double scale = std::ldexp(1.0, static_cast<int>(k));
  return {e.hi * scale, e.lo * scale};
}

// ln b for a positive double: Newton's steps y += b e^-y - 1 from the C
// library's log, each doubling the bits.
inline DD logDD(double b) {
  DD y = {std::log(b), 0.0};
  for (int i = 0; i < 3; ++i) {
    const DD e = expDD(neg(y));
    const DD step = add(mul(e, b), DD{-1.0, 0.0});
    y = add(y, step);
  }
  return y;
}

// The float nearest to hi + lo (|lo| at most half a unit of hi's last place).
inline float nearestFloat(DD v) {
  const float f = static_cast<float>(v.hi);
  if (static_cast<double>(f) == v.hi || v.lo == 0.0 || std::isinf(f)) return f;
  // hi lies between f and its neighbour g on hi's side; only when hi is
  // exactly their midpoint can lo move the value across it.
  const float g = std::nextafter(f, v.hi > f ? INFINITY : -INFINITY);
  const double mid = 0.5 * (static_cast<double>(f) + static_cast<double>(g));
  if (v.hi != mid) return f;
  const bool up = (v.lo > 0.0) == (g > f);
  return up ? g : f;
}

// The float of a C-library double result when its rounding is clear, else
// the double-double evaluation's.
template <typename Slow>
float decide(double fast, Slow slow) {
  const float lo = static_cast<float>(fast * (1.0 - 0x1p-46));
  const float hi = static_cast<float>(fast * (1.0 + 0x1p-46));
  if (lo == hi) return lo;
  return nearestFloat(slow());
}

inline float sin(float x) {
  return decide(std::sin(static_cast<double>(x)), [x] { return sinCosDD(x, false); });
}

inline float cos(float x) {
  return decide(std::cos(static_cast<double>(x)), [x] { return sinCosDD(x, true); });
}

inline float exp(float x) {
  if (x < -104.0f) return 0.0f;  // e^-104 is below half the least float
  return decide(std::exp(static_cast<double>(x)), [x] { return expDD(DD{x, 0.0}); });
}

inline float exp2(float x) {
  return decide(std::exp2(static_cast<double>(x)), [x] {
    DD t = mul(kLn2, static_cast<double>(x));
    t = add(t, DD{x * kLn2Tail, 0.0});
    return expDD(t);
  });
}

inline float pow(float b, float y) {
  return decide(std::pow(static_cast<double>(b), static_cast<double>(y)),
                [b, y] { return expDD(mul(logDD(b), static_cast<double>(y))); });
}

}  // namespace crmath_reference
