// Uses of the lane types that mix them up, one per value of CASE:
// check_refused_lanes.cmake compiles each with the build's compiler and
// flags and requires the compiler to refuse it on the line after its
// "#elif CASE == n". CASE 0 holds the right uses beside them, which must
// compile, so a refusal is the types' and not that of the file.
#include "engine/pair.h"

namespace {

using namespace echo;

[[maybe_unused]] void uses(const float* in, float* out) {
  const Pair a = loadPair(in), b = Pair(0.5f, 0.25f);
  const Quad p = loadQuad(in), q = 2.0f;
  [[maybe_unused]] Pair sum = a;
#if CASE == 0
  const Pair s = fmaOf(a, b, 0.125f) * 3.0f - a / b;
  const Quad t = select(p > q, floorOf(p), p - 1.0f);
  storePair(out, select(a >= b, minOf(s, a), maxOf(s, b)));
  storeQuad(out, clampOf(t, 0.0f, q) + productOf(p, q));
  Pair u = s;
  u += a * b;
  u -= 1.0f;
  Quad w = t;
  w *= p;
  w /= 3.0f;
  out[0] = s[1] + t[3] + u[0] + w[2];
#elif CASE == 1
  const Quad r = p + a;
#elif CASE == 2
  const Quad r = a;
#elif CASE == 3
  const Pair r = select(p > q, a, b);
#elif CASE == 4
  const Quad r = select(a > b, p, q);
#elif CASE == 5
  const Pair r = fmaOf(a, p, b);
#elif CASE == 6
  const Quad r = minOf(p, a);
#elif CASE == 7
  const auto r = a < p;
#elif CASE == 8
  if (a < b) out[0] = 1.0f;
#elif CASE == 9
  const float r = p;
#elif CASE == 10
  storeQuad(out, a);
#elif CASE == 11
  sum += p;
#endif
}

}  // namespace
