// "Ping Pong": the mono input enters the left line; each line's repeat,
// through the band and a soft clip, feeds the other line. Tweak is the
// width: from both sides' mean (0) to each side's own line (1).
//   rL = readL(D),  rR = readR(D)
//   lineL <- (xL + xR) / 2 + g softClip(band(rR)),  lineR <- g softClip(band(rL))
//   wet = a + k (r - a),  a = (rL + rR) / 2
#include "tests/engine/reference/common.h"

namespace enginetest::reference {
namespace {

Corners corners(float, float z) { return {std::fma(10500.0f, z, 1500.0f), 60.0f}; }

void frame(EchoState& e, const Frame& f, Out& out) {
  Voice& l = e.voices[0];
  Voice& r = e.voices[1];
  const float rL = readLine(l, f.D);
  const float rR = readLine(r, f.D);
  const float sL = softClip(band(l, f, rL));
  const float sR = softClip(band(r, f, rR));
  l.line[static_cast<size_t>(l.writePos)] = std::fma(f.g, sR, (f.x[0] + f.x[1]) * 0.5f);
  r.line[static_cast<size_t>(r.writePos)] = f.g * sL;
  l.writePos = (l.writePos + 1) & l.mask;
  r.writePos = (r.writePos + 1) & r.mask;
  const float a = (rL + rR) * 0.5f;
  out.wet[0] = std::fma(f.k, rL - a, a);
  out.wet[1] = std::fma(f.k, rR - a, a);
}

}  // namespace

extern const Model kPingPong = {"Ping Pong", corners, frame};

}  // namespace enginetest::reference
