// The kernels over Highway (libhwy-dev 1.0.3), its static target: a
// half-width vector holds the Pair.
#include <hwy/highway.h>

#include "tools/lanes/kernels.h"

namespace hn = hwy::HWY_NAMESPACE;

extern "C" void pairFma(const float* a, const float* b, const float* c, float* out, int32_t n) {
  const hn::Simd<float, 2, 0> d;
  for (int32_t i = 0; i < n; i += 2)
    hn::StoreU(hn::MulAdd(hn::LoadU(d, a + i), hn::LoadU(d, b + i), hn::LoadU(d, c + i)), d,
               out + i);
}

extern "C" void quadFloorSelect(const float* x, float t, float* out, int32_t n) {
  const hn::Simd<float, 4, 0> d;
  for (int32_t i = 0; i < n; i += 4) {
    const auto v = hn::LoadU(d, x + i), f = hn::Floor(v);
    hn::StoreU(hn::IfThenElse(hn::Gt(v, hn::Set(d, t)), f, hn::Sub(v, f)), d, out + i);
  }
}
