// Two small kernels, written once per lane library (ours.cpp, xsimd.cpp,
// highway.cpp) for tools/lane-libraries.sh: a two-lane fused multiply-add
// over frames (a Pair's), out = fma(a, b, c), and a four-lane floor and
// select (a Quad's), out = x > t ? floor(x) : x - floor(x).
#pragma once

#include <cstdint>

extern "C" void pairFma(const float* a, const float* b, const float* c, float* out, int32_t n);
extern "C" void quadFloorSelect(const float* x, float t, float* out, int32_t n);
