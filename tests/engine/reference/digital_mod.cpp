// "Digital Mod": the voice's own oscillator at 0.1 x 50^k Hz swings the
// read by +-4.5z ms; the repeats through the band alone.
//   r = read(D + 0.0045 z sr S(phase)),  phase += 0.1 x 50^k / sr
//   line <- x + 0.55 softClip(g band(r) / 0.55)
#include "tests/engine/reference/common.h"

namespace enginetest::reference {
namespace {

Corners corners(float, float) { return {12000.0f, 40.0f}; }

float channel(Voice& v, const Frame& f, int32_t ch) {
  const float rateHz = 0.1f * crmath::pow(50.0f, f.k);
  const float depth = 4.5f * f.z * f.sr * 0.001f;
  const float r = readOwnOscillator(v, f, ch, rateHz, depth);
  writeLine(v, f.x[ch], f.g, band(v, f, r));
  return r;
}

void frame(EchoState& e, const Frame& f, Out& out) { eachChannel(e, f, out, channel); }

}  // namespace

extern const Model kDigitalMod = {"Digital Mod", corners, frame};

}  // namespace enginetest::reference
