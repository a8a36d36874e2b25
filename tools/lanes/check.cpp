// Runs one library's kernels (linked in) under the block's flush-to-zero
// mode. With no argument: counts the lanes whose bits differ from the
// scalar operations' (std::fma; std::floor, the comparison and the
// difference) over 1024 values (subnormals, zeros of both signs, integers,
// any bit pattern, ordinary numbers) and prints "pair N" and "quad N". With
// "pair R" or "quad R": runs that kernel R times over the 1024 values, for
// the instruction counter.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/fpmode.h"
#include "tools/lanes/kernels.h"

namespace {

constexpr int32_t kValues = 1024;
constexpr float kThreshold = 0.25f;

uint32_t seed = 12345;
float nextValue() {
  seed = seed * 1664525u + 1013904223u;
  const uint32_t r = seed;
  float f;
  switch (r % 8) {
    case 0: {  // a subnormal or a tiny normal number, either sign
      const uint32_t bits = (r >> 9) | (r & 256 ? 0x80000000u : 0u);
      std::memcpy(&f, &bits, sizeof f);
      return f;
    }
    case 1:
      return static_cast<float>(static_cast<int32_t>(r >> 20) - 2048);
    case 2:
      return r & 256 ? -0.0f : 0.0f;
    case 3:  // any bit pattern but a NaN
      std::memcpy(&f, &r, sizeof f);
      return std::isnan(f) ? 1.5f : f;
    default:
      return (static_cast<float>(r >> 8) / 16777216.0f - 0.5f) * 64.0f;
  }
}

bool sameBits(float a, float b) {
  uint32_t x, y;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x == y || (std::isnan(a) && std::isnan(b));
}

}  // namespace

int main(int argc, char** argv) {
  static float a[kValues], b[kValues], c[kValues], out[kValues];
  for (int32_t i = 0; i < kValues; ++i) a[i] = nextValue(), b[i] = nextValue(), c[i] = nextValue();
  const kiv::ScopedFlushToZero flushToZero;
  if (argc == 3) {
    const bool pair = std::strcmp(argv[1], "pair") == 0;
    for (int32_t r = std::atoi(argv[2]); r > 0; --r) {
      if (pair)
        pairFma(a, b, c, out, kValues);
      else
        quadFloorSelect(a, kThreshold, out, kValues);
      asm volatile("" ::: "memory");
    }
    return 0;
  }
  int32_t differ = 0;
  pairFma(a, b, c, out, kValues);
  for (int32_t i = 0; i < kValues; ++i) {
    volatile float x = a[i], y = b[i], z = c[i];
    differ += !sameBits(std::fma(x, y, z), out[i]);
  }
  std::printf("pair %d\n", differ);
  differ = 0;
  quadFloorSelect(a, kThreshold, out, kValues);
  for (int32_t i = 0; i < kValues; ++i) {
    volatile float x = a[i];
    const float f = std::floor(x);
    differ += !sameBits(x > kThreshold ? f : x - f, out[i]);
  }
  std::printf("quad %d\n", differ);
}
