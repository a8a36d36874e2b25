// "Analog": a plain read at D; the repeats pass the band, then the analog
// stage 0.9 softClip(1.25 s). Tweak sets the low-cut (30 x 2^4k Hz), tweez
// the tone.
//   r = read(D)
//   line <- x + 0.55 softClip(g 0.9 softClip(1.25 band(r)) / 0.55)
#include "tests/engine/reference/common.h"

namespace enginetest::reference {
namespace {

Corners corners(float k, float z) {
  return {std::fma(6500.0f, z, 1500.0f), 30.0f * crmath::exp2(4.0f * k)};
}

float channel(Voice& v, const Frame& f, int32_t ch) {
  const float r = readLine(v, f.D);
  writeLine(v, f.x[ch], f.g, 0.9f * softClip(1.25f * band(v, f, r)));
  return r;
}

void frame(EchoState& e, const Frame& f, Out& out) { eachChannel(e, f, out, channel); }

}  // namespace

extern const Model kAnalog = {"Analog", corners, frame};

}  // namespace enginetest::reference
