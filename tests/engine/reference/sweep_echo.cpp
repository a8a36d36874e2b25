// "Sweep Echo": the voice's own oscillator at 0.1 x 40^k Hz swings the read
// by +-10z ms; the repeats pass the band, then a soft clip.
//   r = read(D + 0.01 z sr S(phase)),  phase += 0.1 x 40^k / sr
//   line <- x + 0.55 softClip(g softClip(band(r)) / 0.55)
#include "tests/engine/reference/common.h"

namespace enginetest::reference {
namespace {

Corners corners(float, float) { return {3500.0f, 80.0f}; }

float channel(Voice& v, const Frame& f, int32_t ch) {
  const float rateHz = 0.1f * crmath::pow(40.0f, f.k);
  const float depth = 10.0f * f.z * f.sr * 0.001f;
  const float r = readOwnOscillator(v, f, ch, rateHz, depth);
  writeLine(v, f.x[ch], f.g, softClip(band(v, f, r)));
  return r;
}

void frame(EchoState& e, const Frame& f, Out& out) { eachChannel(e, f, out, channel); }

}  // namespace

extern const Model kSweepEcho = {"Sweep Echo", corners, frame};

}  // namespace enginetest::reference
