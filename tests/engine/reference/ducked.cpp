// "Ducked": the plain echo, its wet lowered while the input is loud. The
// duck level follows the input's envelope, fast up, down at a rate tweez
// slows; tweak sets how deep.
//   r = read(D),  line <- x + 0.55 softClip(g softClip(band(r)) / 0.55)
//   duck += c (env - duck),  c = 0.05 rising, else 0.05 (0.0004 + 0.004 (1 - z))
//   wet = r / (1 + 14 k duck)
#include "tests/engine/reference/common.h"

namespace enginetest::reference {
namespace {

Corners corners(float, float) { return {10000.0f, 50.0f}; }

float channel(Voice& v, const Frame& f, int32_t ch) {
  const float r = readLine(v, f.D);
  writeLine(v, f.x[ch], f.g, softClip(band(v, f, r)));
  return r;
}

void frame(EchoState& e, const Frame& f, Out& out) {
  eachChannel(e, f, out, channel);
  const float c = f.envelope > e.duckLevel ? 0.05f : 0.05f * std::fma(0.004f, 1.0f - f.z, 0.0004f);
  e.duckLevel = std::fma(c, f.envelope - e.duckLevel, e.duckLevel);
  const float duck = 1.0f / std::fma(14.0f * f.k, e.duckLevel, 1.0f);
  out.wet[0] *= duck;
  out.wet[1] *= duck;
}

}  // namespace

extern const Model kDucked = {"Ducked", corners, frame};

}  // namespace enginetest::reference
