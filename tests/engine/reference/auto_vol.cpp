// "Auto-Vol": the plain echo, its wet swelling in while the input is
// quiet. Above the threshold 0.003 + 0.05 (1 - z) the swell falls fast;
// below it rises linearly over 50 + 1500 k ms.
//   r = read(D),  line <- x + 0.55 softClip(g softClip(band(r)) / 0.55)
//   swell -= 0.01 (1 + 4 swell) when env > threshold, else += 1 / ((0.05 + 1.5 k) sr)
//   wet = r swell,  swell held to 0 .. 1
#include <algorithm>

#include "tests/engine/reference/common.h"

namespace enginetest::reference {
namespace {

Corners corners(float, float) { return {8000.0f, 50.0f}; }

float channel(Voice& v, const Frame& f, int32_t ch) {
  const float r = readLine(v, f.D);
  writeLine(v, f.x[ch], f.g, softClip(band(v, f, r)));
  return r;
}

void frame(EchoState& e, const Frame& f, Out& out) {
  eachChannel(e, f, out, channel);
  if (f.envelope > std::fma(0.05f, 1.0f - f.z, 0.003f)) {
    e.swellGain = std::fma(-0.01f, std::fma(4.0f, e.swellGain, 1.0f), e.swellGain);
  } else {
    e.swellGain += 1.0f / (std::fma(1500.0f, f.k, 50.0f) * 0.001f * f.sr);
  }
  e.swellGain = std::max(0.0f, std::min(e.swellGain, 1.0f));
  out.wet[0] *= e.swellGain;
  out.wet[1] *= e.swellGain;
}

}  // namespace

extern const Model kAutoVol = {"Auto-Vol", corners, frame};

}  // namespace enginetest::reference
