// "Lo-Res": the repeats, after the band, are quantized to P = 2^(15 - 12k)
// steps per unit and held for N = 1 + floor(15z) samples.
//   r = read(D)
//   every N samples: held = floor(band(r) P + 0.5) / P   (the band runs every sample)
//   line <- x + 0.55 softClip(g softClip(held) / 0.55)
#include "tests/engine/reference/common.h"

namespace enginetest::reference {
namespace {

Corners corners(float, float) { return {9000.0f, 40.0f}; }

float channel(Voice& v, const Frame& f, int32_t ch) {
  const float r = readLine(v, f.D);
  const float s = band(v, f, r);
  const float steps = crmath::exp2(std::fma(-12.0f, f.k, 15.0f));
  const float hold = static_cast<float>(static_cast<int32_t>(15.0f * f.z) + 1);
  v.loResCounter += 1.0f;
  if (v.loResCounter >= hold) {
    v.loResCounter = 0.0f;
    v.loResHeld = std::floor(std::fma(s, steps, 0.5f)) / steps;
  }
  writeLine(v, f.x[ch], f.g, softClip(v.loResHeld));
  return r;
}

void frame(EchoState& e, const Frame& f, Out& out) { eachChannel(e, f, out, channel); }

}  // namespace

extern const Model kLoRes = {"Lo-Res", corners, frame};

}  // namespace enginetest::reference
