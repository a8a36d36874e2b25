// The kernels over xsimd (libxsimd-dev 8.1). It has no two-lane float batch
// on any of the three builds, so the Pair goes through a four-lane one with
// lanes 2 and 3 unused. The four-lane batch is asked for by size: the
// default batch under -mfma on x86-64 has eight lanes, and its fused
// four-lane architecture (fma3<sse4_2>) does not compile with AVX on.
#include <xsimd/xsimd.hpp>

#include "tools/lanes/kernels.h"

using Four = xsimd::make_sized_batch<float, 4>::type;

extern "C" void pairFma(const float* a, const float* b, const float* c, float* out, int32_t n) {
  for (int32_t i = 0; i < n; i += 2) {
    float la[4] = {a[i], a[i + 1]}, lb[4] = {b[i], b[i + 1]}, lc[4] = {c[i], c[i + 1]}, r[4];
    xsimd::fma(Four::load_unaligned(la), Four::load_unaligned(lb), Four::load_unaligned(lc))
        .store_unaligned(r);
    out[i] = r[0], out[i + 1] = r[1];
  }
}

extern "C" void quadFloorSelect(const float* x, float t, float* out, int32_t n) {
  for (int32_t i = 0; i < n; i += 4) {
    const Four v = Four::load_unaligned(x + i), f = xsimd::floor(v);
    xsimd::select(v > Four(t), f, v - f).store_unaligned(out + i);
  }
}
