// "Digital" and "Digital Mod": clean repeats, only filtered. "Digital" takes
// its tone from tweez and its low cut from tweak; "Digital Mod" adds the
// chorus of "Analog Mod" without its saturator.
//
// Frame by frame (the reference echo, tests/engine/reference/digital.cpp
// and digital_mod.cpp):
// "Digital"
//   r = read(D)
//   line <- x + 0.55 softClip(g band(r) / 0.55)
// "Digital Mod"
//   r = read(D + 0.0045 z sr S(phase)),  phase += 0.1 x 50^k / sr
//   line <- x + 0.55 softClip(g band(r) / 0.55)
// read(p): the line p samples back, interpolated; S(p): the sine of p
// turns; a, b, c: the shared oscillators, the right channel a quarter turn
// ahead; band: the low cut, then the tone; wet = r where not said.
// [audio thread]
#pragma once

#include <cmath>

#include "engine/block.h"
#include "engine/models/analog.h"

namespace echo {

struct Digital {
  static constexpr const char* kName = "Digital";
  static constexpr ModelTraits kTraits = {VoiceKind::kDelayLine, LineRead::kAtDelay,
                                          Modulation::kNone, PostStage::kNone, MixLaw::kLinear};
  // The wet signal's gain at full mix; the write limit of the line.
  static constexpr float kWetGain = 1.2f;
  static constexpr float kWriteLimit = 0.55f;

  // Tone 20 kHz x 0.1^(1 - z) (2 kHz at z = 0), low cut 20 x 40^k Hz.
  static Corners corners(float k, float z) {
    return {z > 0.0f ? 20000.0f * crmath::pow(0.1f, 1.0f - z) : 2000.0f,
            20.0f * crmath::pow(40.0f, k)};
  }
  // Nothing derived from tweak and tweez but the corners.
  struct Shape {};
  static Shape shape(float /*k*/, float /*z*/, float /*sr*/) { return Shape{}; }

  template <class Band>
  [[gnu::always_inline]] static Pair feedback(const Shape& /*c*/, Pair read, NoState /*more*/,
                                              NoState& /*own*/, Band band, Pair& /*wet*/) {
    return band(read);
  }
};

struct DigitalMod {
  static constexpr const char* kName = "Digital Mod";
  static constexpr ModelTraits kTraits = {VoiceKind::kDelayLine, LineRead::kModulated,
                                          Modulation::kOwnOscillator, PostStage::kNone,
                                          MixLaw::kLinear};
  // The right channel's chorus leads the left's, turns.
  static constexpr float kRightLeadTurns = 0.25f;
  // The wet signal's gain at full mix; the write limit of the line.
  static constexpr float kWetGain = 1.2f;
  static constexpr float kWriteLimit = 0.55f;

  static Corners corners(float /*k*/, float /*z*/) { return {12000.0f, 40.0f}; }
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
    return band(read);
  }
};

}  // namespace echo
