// "Dual Delay": one line fed by both inputs, two taps, at D and at D times
// the ratio tweak chooses; their mean recirculates through the band. Tweez
// spreads the taps across the sides.
//   t1 = read(D),  t2 = read(max(D ratio(k), 8))
//   line <- (xL + xR) / 2 + softClip(g band((t1 + t2) / 2))
//   wetL = (1 - z/2) t1 + z/2 t2,  wetR = (1 - z/2) t2 + z/2 t1
#include <algorithm>

#include "tests/engine/reference/common.h"

namespace enginetest::reference {
namespace {

constexpr float kRatios[7] = {0.25f, 0.3333f, 0.5f, 0.6667f, 0.75f, 0.875f, 1.0f};

Corners corners(float, float) { return {9000.0f, 50.0f}; }

void frame(EchoState& e, const Frame& f, Out& out) {
  Voice& v = e.voices[0];
  const float ratio = kRatios[std::min(static_cast<int32_t>(7.0f * f.k), 6)];
  const float t1 = readLine(v, f.D);
  const float t2 = readLine(v, std::max(f.D * ratio, 8.0f));
  const float s = band(v, f, (t1 + t2) * 0.5f);
  v.line[static_cast<size_t>(v.writePos)] = std::fma(f.x[0] + f.x[1], 0.5f, softClip(f.g * s));
  v.writePos = (v.writePos + 1) & v.mask;
  out.wet[0] = std::fma(t2, 0.5f * f.z, t1 * std::fma(-0.5f, f.z, 1.0f));
  out.wet[1] = std::fma(t1, 0.5f * f.z, t2 * std::fma(-0.5f, f.z, 1.0f));
}

}  // namespace

extern const Model kDualDelay = {"Dual Delay", corners, frame};

}  // namespace enginetest::reference
