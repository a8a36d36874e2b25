// "Tube Echo": the read swings by 0.06 % of the delay at the shared 0.35 Hz
// oscillator; the repeats pass a biased tube stage, drive U = 1 + 7k, bias
// b = 0.18k, with tube(0) = 0, then the band.
//   r = read(D (1 + 0.0006 S(a)))
//   line <- x + 0.55 softClip(g band((tanh(U r + b) - tanh b) / (0.7 + 0.3 U)) / 0.55)
#include "tests/engine/reference/common.h"

namespace enginetest::reference {
namespace {

Corners corners(float, float z) { return {std::fma(7000.0f, z, 1800.0f), 60.0f}; }

float channel(Voice& v, const Frame& f, int32_t ch) {
  const float r = readLine(v, f.D * std::fma(0.0006f, sineOfTurns(f.lfoA + quarterOf(ch)), 1.0f));
  const float drive = std::fma(7.0f, f.k, 1.0f);
  const float bias = 0.18f * f.k;
  const float tube =
      (tanhApprox(std::fma(drive, r, bias)) - tanhApprox(bias)) / std::fma(0.3f, drive, 0.7f);
  writeLine(v, f.x[ch], f.g, band(v, f, tube));
  return r;
}

void frame(EchoState& e, const Frame& f, Out& out) { eachChannel(e, f, out, channel); }

}  // namespace

extern const Model kTubeEcho = {"Tube Echo", corners, frame};

}  // namespace enginetest::reference
