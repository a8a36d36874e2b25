// "Digital": a plain read at D, the repeats through the band alone. Tweak
// sets the low-cut (20 x 40^k Hz), tweez the tone (20 kHz x 0.1^(1 - z),
// 2 kHz at 0).
//   r = read(D)
//   line <- x + 0.55 softClip(g band(r) / 0.55)
#include "tests/engine/reference/common.h"

namespace enginetest::reference {
namespace {

Corners corners(float k, float z) {
  return {z > 0.0f ? 20000.0f * crmath::pow(0.1f, 1.0f - z) : 2000.0f,
          20.0f * crmath::pow(40.0f, k)};
}

float channel(Voice& v, const Frame& f, int32_t ch) {
  const float r = readLine(v, f.D);
  writeLine(v, f.x[ch], f.g, band(v, f, r));
  return r;
}

void frame(EchoState& e, const Frame& f, Out& out) { eachChannel(e, f, out, channel); }

}  // namespace

extern const Model kDigital = {"Digital", corners, frame};

}  // namespace enginetest::reference
