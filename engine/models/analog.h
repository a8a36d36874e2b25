// "Analog" and "Analog Mod": the filtered repeats pass a gentle saturator,
// 0.9 softClip(1.25 s). "Analog" reads at the delay, its low cut rising with
// tweak; "Analog Mod" adds a chorus from the voice's own oscillator (0.1 ..
// 5 Hz by tweak, up to +-4.5 ms by tweez).
//
// Frame by frame (the reference echo, tests/engine/reference/analog.cpp
// and analog_mod.cpp):
// "Analog"
//   r = read(D)
//   line <- x + 0.55 softClip(g 0.9 softClip(1.25 band(r)) / 0.55)
// "Analog Mod"
//   r = read(D + 0.0045 z sr S(phase)),  phase += 0.1 x 50^k / sr
//   line <- x + 0.55 softClip(g 0.9 softClip(1.25 band(r)) / 0.55)
// read(p): the line p samples back, interpolated; S(p): the sine of p
// turns; a, b, c: the shared oscillators, the right channel a quarter turn
// ahead; band: the low cut, then the tone; wet = r where not said.
// [audio thread]
#pragma once

#include <cmath>

#include "engine/block.h"

namespace echo {

// +-0.9 beyond 1.25 s = +-1.5.
template <typename T>
[[gnu::always_inline]] inline T analogSaturate(T s) {
  return 0.9f * softClip(1.25f * s);
}

struct Analog {
  static constexpr const char* kName = "Analog";
  static constexpr ModelTraits kTraits = {VoiceKind::kDelayLine, LineRead::kAtDelay,
                                          Modulation::kNone, PostStage::kNone, MixLaw::kLinear};
  // The wet signal's gain at full mix; the write limit of the line.
  static constexpr float kWetGain = 1.2f;
  static constexpr float kWriteLimit = 0.55f;

  static Corners corners(float k, float z) {
    return {std::fma(6500.0f, z, 1500.0f), 30.0f * crmath::exp2(4.0f * k)};
  }
  // Nothing derived from tweak and tweez but the corners.
  struct Shape {};
  static Shape shape(float /*k*/, float /*z*/, float /*sr*/) { return Shape{}; }

  template <class Band>
  [[gnu::always_inline]] static Pair feedback(const Shape& /*c*/, Pair read, NoState /*more*/,
                                              NoState& /*own*/, Band band, Pair& /*wet*/) {
    return analogSaturate(band(read));
  }
};

// The chorus of "Analog Mod" and "Digital Mod": rate 0.1 x 50^k Hz, depth
// 4.5 z ms.
struct ChorusShape {
  float phaseStep;     // turns per sample of the voice's own oscillator
  float swingSamples;  // the read position's swing
};
inline ChorusShape chorusShape(float k, float z, float sr) {
  ChorusShape c{};
  const float rateHz = 0.1f * crmath::pow(50.0f, k);
  c.phaseStep = rateHz / sr;
  c.swingSamples = 4.5f * z * sr * 0.001f;
  return c;
}

// (For one frame, float, or four, Quad.)
template <typename T>
[[gnu::always_inline]] inline T chorusPosition(T delaySamples, T depthSamples, T sine) {
  return fmaOf(depthSamples, sine, delaySamples);
}

struct AnalogMod {
  static constexpr const char* kName = "Analog Mod";
  static constexpr ModelTraits kTraits = {VoiceKind::kDelayLine, LineRead::kModulated,
                                          Modulation::kOwnOscillator, PostStage::kNone,
                                          MixLaw::kLinear};
  // The right channel's chorus leads the left's, turns.
  static constexpr float kRightLeadTurns = 0.25f;
  // The wet signal's gain at full mix; the write limit of the line.
  static constexpr float kWetGain = 1.2f;
  static constexpr float kWriteLimit = 0.55f;

  static Corners corners(float /*k*/, float /*z*/) { return {4200.0f, 70.0f}; }
  using Shape = ChorusShape;
  static Shape shape(float k, float z, float sr) { return chorusShape(k, z, sr); }
  [[gnu::always_inline]] static float oscillatorStep(const Shape& c) { return c.phaseStep; }
  [[gnu::always_inline]] static float swingSamples(const Shape& c) { return c.swingSamples; }
  template <typename T>
  [[gnu::always_inline]] static T readPosition(T delaySamples, T depthSamples, T sine) {
    return chorusPosition(delaySamples, depthSamples, sine);
  }

  template <class Band>
  [[gnu::always_inline]] static Pair feedback(const Shape& /*c*/, Pair read, NoState /*more*/,
                                              NoState& /*own*/, Band band, Pair& /*wet*/) {
    return analogSaturate(band(read));
  }
};

}  // namespace echo
