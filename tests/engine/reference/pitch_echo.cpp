// "Pitch Echo": each repeat is shifted by n = round(12 (2k - 1)) semitones
// (rho = 2^(n/12)): the line, read W/2 less deep, fills the shifter's own
// line, which two taps half a window apart read under raised-cosine
// windows, the window W = 60 ms. With n = 0 the shifter stands still.
//   r = read(D)
//   n = 0:  line <- x + 0.55 softClip(g softClip(band(r)) / 0.55)
//   else:   pitchLine <- read(max(D - W/2, 8)),  phase += (1 - rho) / W
//           o = sum over p in {phase, phase + 1/2} of (1 - cos 2 pi p) / 2 pitchRead(p W + 2)
//           line <- x + 0.55 softClip(g softClip(band(o)) / 0.55)
#include <algorithm>

#include "tests/engine/reference/common.h"

namespace enginetest::reference {
namespace {

Corners corners(float, float z) { return {std::fma(9000.0f, z, 1800.0f), 60.0f}; }

float channel(Voice& v, const Frame& f, int32_t ch) {
  const float r = readLine(v, f.D);
  int32_t n = static_cast<int32_t>(std::lround(12.0f * (2.0f * f.k - 1.0f)));
  if (n == 0) {
    writeLine(v, f.x[ch], f.g, softClip(band(v, f, r)));
    return r;
  }
  n = std::max(-12, std::min(n, 12));
  const float rho = crmath::exp2(static_cast<float>(n) / 12.0f);
  const float W = 0.06f * f.sr;
  const float s = readLine(v, std::max(std::fma(-0.5f, W, f.D), 8.0f));
  v.pitchLine[static_cast<size_t>(v.pitchWritePos)] = s;
  v.pitchWritePos = (v.pitchWritePos + 1) & v.pitchMask;
  v.pitchPhase = wrap(v.pitchPhase + (1.0f - rho) / W);
  const float phases[2] = {v.pitchPhase, wrap(v.pitchPhase + 0.5f)};
  float taps[2], weights[2];
  for (int32_t t = 0; t < 2; ++t) {
    const float depth =
        limit(std::fma(phases[t], W, 2.0f), 1.0f, static_cast<float>(v.pitchMaxSamples));
    taps[t] = readDelay(v.pitchLine, v.pitchMask, v.pitchWritePos, depth);
    weights[t] = std::fma(-0.5f, crmath::cos(kTwoPi * phases[t]), 0.5f);
  }
  const float o = std::fma(weights[0], taps[0], weights[1] * taps[1]);
  writeLine(v, f.x[ch], f.g, softClip(band(v, f, o)));
  return r;
}

void frame(EchoState& e, const Frame& f, Out& out) { eachChannel(e, f, out, channel); }

}  // namespace

extern const Model kPitchEcho = {"Pitch Echo", corners, frame};

}  // namespace enginetest::reference
