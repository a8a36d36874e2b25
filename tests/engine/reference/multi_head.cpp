// "Multi-Head": four heads at j D / 4 (at least 8 samples), tweak choosing
// one of twelve patterns of the heads that play; the mix of the heads that
// play is normalized by the square root of their count.
//   m = sum over playing j of read(max(j D / 4, 8)) / sqrt(count)
//   line <- x + 0.55 softClip(g softClip(band(1.05 m)) / 0.55)
#include <algorithm>

#include "tests/engine/reference/common.h"

namespace enginetest::reference {
namespace {

// Head j is off in pattern L when bit L of kHeadOff[j - 1] is set.
constexpr int32_t kHeadOff[4] = {0x96e, 0x2cd, 0x31b, 0x4b7};

Corners corners(float, float z) { return {std::fma(-5500.0f, z, 9000.0f), 60.0f}; }

float channel(Voice& v, const Frame& f, int32_t ch) {
  const int32_t pattern = std::min(static_cast<int32_t>(12.0f * f.k), 11);
  const float h = 0.25f * f.D;
  float sum = 0.0f;
  int32_t count = 0;
  for (int32_t j = 1; j <= 4; ++j) {
    if ((kHeadOff[j - 1] >> pattern) & 1) continue;
    sum += readLine(v, std::max(static_cast<float>(j) * h, 8.0f));
    ++count;
  }
  const float m = sum / std::sqrt(static_cast<float>(count));
  writeLine(v, f.x[ch], f.g, softClip(band(v, f, 1.05f * m)));
  return m;
}

void frame(EchoState& e, const Frame& f, Out& out) { eachChannel(e, f, out, channel); }

}  // namespace

extern const Model kMultiHead = {"Multi-Head", corners, frame};

}  // namespace enginetest::reference
