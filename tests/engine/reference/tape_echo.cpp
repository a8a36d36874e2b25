// "Tape Echo": wow (0.55 Hz) and flutter (6.3 Hz) from the shared
// oscillators plus the voice's smoothed noise, all of depth 0.002 sr k^2;
// the repeats are driven by 1.1 + 0.8z into a soft clip before the band.
//   r = read(D + 0.002 sr k^2 (3 S(b) + 0.35 S(c) + 0.4 n))
//   n += 0.0008 (noise - n)
//   line <- x + 0.55 softClip(g band(softClip((1.1 + 0.8z) r)) / 0.55)
#include "tests/engine/reference/common.h"

namespace enginetest::reference {
namespace {

Corners corners(float, float z) {
  return {std::fma(-6500.0f, z, 9000.0f), std::fma(200.0f, z, 40.0f)};
}

float channel(Voice& v, const Frame& f, int32_t ch) {
  const float depth = 0.002f * f.sr * (f.k * f.k);
  const float wow = std::fma(0.35f, sineOfTurns(f.lfoC + quarterOf(ch)),
                             3.0f * sineOfTurns(f.lfoB + quarterOf(ch)));
  const float r = readLine(v, std::fma(depth, std::fma(0.4f, v.noiseLevel, wow), f.D));
  v.noiseSeed = v.noiseSeed * 1664525u + 1013904223u;
  const float n = std::fma(static_cast<float>(v.noiseSeed >> 8), 1.1920929e-7f, -1.0f);
  v.noiseLevel = std::fma(0.0008f, n - v.noiseLevel, v.noiseLevel);
  writeLine(v, f.x[ch], f.g, band(v, f, softClip(std::fma(0.8f, f.z, 1.1f) * r)));
  return r;
}

void frame(EchoState& e, const Frame& f, Out& out) { eachChannel(e, f, out, channel); }

}  // namespace

extern const Model kTapeEcho = {"Tape Echo", corners, frame};

}  // namespace enginetest::reference
