// The kernels over framework/simd/lanes.h.
#include "framework/simd/lanes.h"
#include "tools/lanes/kernels.h"

using namespace kiv::simd;

// n must be even: each step loads and stores two whole lanes.
extern "C" void pairFma(const float* a, const float* b, const float* c, float* out, int32_t n) {
  for (int32_t i = 0; i < n; i += 2)
    store(out + i, fmaOf(Pair::load(a + i), Pair::load(b + i), Pair::load(c + i)));
}

// With t = 1, 2.75 gives its floor 2 and 0.75 its fraction 0.75.
extern "C" void quadFloorSelect(const float* x, float t, float* out, int32_t n) {
  for (int32_t i = 0; i < n; i += 4) {
    const Quad v = Quad::load(x + i), f = floorOf(v);
    store(out + i, select(v > t, f, v - f));
  }
}
