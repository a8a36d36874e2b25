// "Sweep Echo": the voice's own oscillator (0.1 .. 4 Hz by tweak) sweeps the
// read position by up to +-10 ms (tweez).
//
// Frame by frame (the reference echo, tests/engine/reference/sweep_echo.cpp):
//   r = read(D + 0.01 z sr S(phase)),  phase += 0.1 x 40^k / sr
//   line <- x + 0.55 softClip(g softClip(band(r)) / 0.55)
// read(p): the line p samples back, interpolated; S(p): the sine of p
// turns; a, b, c: the shared oscillators, the right channel a quarter turn
// ahead; band: the low cut, then the tone; wet = r where not said.
// [audio thread]
#pragma once

#include <cmath>

#include "engine/block.h"

namespace echo {

struct SweepEcho {
  static constexpr const char* kName = "Sweep Echo";
  static constexpr ModelTraits kTraits = {VoiceKind::kDelayLine, LineRead::kModulated,
                                          Modulation::kOwnOscillator, PostStage::kNone,
                                          MixLaw::kLinear};
  // The right channel's sweep leads the left's, turns.
  static constexpr float kRightLeadTurns = 0.25f;
  // The wet signal's gain at full mix; the write limit of the line.
  static constexpr float kWetGain = 1.2f;
  static constexpr float kWriteLimit = 0.55f;

  static Corners corners(float /*k*/, float /*z*/) { return {3500.0f, 80.0f}; }

  // Rate 0.1 x 40^k Hz, swing 10 z ms.
  struct Shape {
    float phaseStep;     // turns per sample of the voice's own oscillator
    float swingSamples;  // the read position's swing
  };
  static Shape shape(float k, float z, float sr) {
    Shape c{};
    const float rateHz = 0.1f * crmath::pow(40.0f, k);
    c.phaseStep = rateHz / sr;
    c.swingSamples = 10.0f * z * sr * 0.001f;
    return c;
  }
  [[gnu::always_inline]] static float oscillatorStep(const Shape& c) { return c.phaseStep; }
  [[gnu::always_inline]] static float swingSamples(const Shape& c) { return c.swingSamples; }

  // (For one frame, float, or four, Quad.)
  template <typename T>
  [[gnu::always_inline]] static T readPosition(T delaySamples, T depthSamples, T sine) {
    return fmaOf(depthSamples, sine, delaySamples);
  }

  template <class Band>
  [[gnu::always_inline]] static Pair feedback(const Shape& /*c*/, Pair read, NoState /*more*/,
                                              NoState& /*own*/, Band band, Pair& /*wet*/) {
    return plainFeedback(read, band);
  }
};

}  // namespace echo
