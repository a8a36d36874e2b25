// The cost of one sine as tools/count-instructions.sh counts it: REPEATS
// passes over 64 arguments in [0, 2 pi), each pass writing the 64 sines to a
// table, by the C library's sinf, by crmath::sin, or by crmath::sin4 four at
// a time; "copy" writes the arguments themselves, the loop's own cost.
//
//   orvel9_count_sines libm|own|lanes|copy REPEATS
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/crmath.h"

namespace {

constexpr int kArguments = 64;

// Sines of a pass's arguments. Not inlined, so that no pass is merged with
// the next one.
[[gnu::noinline]] void pass(const char* kind, const float* x, float* out) {
  namespace cr = kiv::crmath;
  if (std::strcmp(kind, "libm") == 0) {
    for (int i = 0; i < kArguments; ++i) out[i] = sinf(x[i]);
  } else if (std::strcmp(kind, "own") == 0) {
    for (int i = 0; i < kArguments; ++i) out[i] = cr::sin(x[i]);
  } else if (std::strcmp(kind, "lanes") == 0) {
    for (int i = 0; i < kArguments; i += 4) cr::sin4(x + i, out + i);
  } else {
    for (int i = 0; i < kArguments; ++i) out[i] = x[i];
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: orvel9_count_sines libm|own|lanes|copy REPEATS\n");
    return 2;
  }
  const long repeats = std::strtol(argv[2], nullptr, 10);
  float x[kArguments], out[kArguments];
  for (int i = 0; i < kArguments; ++i) x[i] = 6.2831855f * (static_cast<float>(i) + 0.37f) / 64.0f;
  float sum = 0.0f;
  for (long r = 0; r < repeats; ++r) {
    pass(argv[1], x, out);
    sum += out[r % kArguments];
  }
  std::printf("%g\n", static_cast<double>(sum));
  return 0;
}
