// "Tube Echo": a read position that wobbles with the shared 0.35 Hz
// oscillator, and a biased tube saturation before the filter in the feedback
// path.
//
// Frame by frame (the reference echo, tests/engine/reference/tube_echo.cpp):
//   r = read(D (1 + 0.0006 S(a)))
//   line <- x + 0.55 softClip(g band((tanh(U r + b) - tanh b) / (0.7 + 0.3 U)) / 0.55)
// read(p): the line p samples back, interpolated; S(p): the sine of p
// turns; a, b, c: the shared oscillators, the right channel a quarter turn
// ahead; band: the low cut, then the tone; wet = r where not said.
// [audio thread]
#pragma once

#include <cmath>

#include "engine/block.h"

namespace echo {

struct TubeEcho {
  static constexpr const char* kName = "Tube Echo";
  static constexpr ModelTraits kTraits = {VoiceKind::kDelayLine, LineRead::kModulated,
                                          Modulation::kWobble, PostStage::kNone, MixLaw::kLinear};

  // The shared oscillator the read position wobbles with, Hz, and the right
  // channel's lead over the left, turns.
  static constexpr float kWobbleHz = 0.35f;
  static constexpr float kRightLeadTurns = 0.25f;
  // The wet signal's gain at full mix; the write limit of the line.
  static constexpr float kWetGain = 1.2f;
  static constexpr float kWriteLimit = 0.55f;

  static Corners corners(float /*k*/, float z) { return {std::fma(7000.0f, z, 1800.0f), 60.0f}; }

  // Drive U = 1 + 7 k, bias b = 0.18 k.
  struct Shape {
    float drive;     // U
    float bias;      // b
    float biasTanh;  // tanhApprox(b), keeps tube(0) = 0
    float tubeNorm;  // 0.7 + 0.3 U
  };
  static Shape shape(float k, float /*z*/, float /*sr*/) {
    Shape c{};
    c.drive = std::fma(7.0f, k, 1.0f);
    c.bias = 0.18f * k;
    c.biasTanh = tanhApprox(c.bias);
    c.tubeNorm = std::fma(0.3f, c.drive, 0.7f);
    return c;
  }

  // D (1 + 0.0006 S), S the sine of the shared oscillator: +-0.06 % of the
  // delay.
  // (For one frame, float, or four, Quad.)
  template <typename T>
  [[gnu::always_inline]] static T readPosition(T delaySamples, T sine) {
    return productOf(delaySamples, fmaOf(splat<T>(0.0006f), sine, splat<T>(1.0f)));
  }

  // tube(r) = (tanh(U r + b) - tanh(b)) / (0.7 + 0.3 U), so tube(0) = 0; no
  // clipper after the filter.
  template <class Band>
  [[gnu::always_inline]] static Pair feedback(const Shape& c, Pair read, NoState /*more*/,
                                              NoState& /*own*/, Band band, Pair& /*wet*/) {
    const Pair tube =
        (tanhApprox(fmaOf(splat<Pair>(c.drive), read, splat<Pair>(c.bias))) - c.biasTanh) /
        splat<Pair>(c.tubeNorm);
    return band(tube);
  }
};

}  // namespace echo
