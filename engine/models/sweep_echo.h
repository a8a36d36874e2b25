// "Sweep Echo": the voice's own oscillator (0.1 .. 4 Hz by tweak) sweeps the
// read position by up to +-10 ms (tweez).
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

  static Corners corners(float /*k*/, float /*z*/) { return {3500.0f, 80.0f}; }

  static ModelShape shape(float k, float z, float sr) {
    ModelShape c{};
    const float rateHz = 0.1f * crmath::pow(40.0f, k);
    c.phaseStep = rateHz / sr;
    c.modDepthSamples = 10.0f * z * sr * 0.001f;
    return c;
  }

  // (For one frame, float, or four, Quad.)
  template <typename T>
  [[gnu::always_inline]] static T readPosition(T delaySamples, T depthSamples, T sine) {
    return fmaOf(depthSamples, sine, delaySamples);
  }

  template <class Band>
  [[gnu::always_inline]] static Pair feedback(const ModelShape& /*c*/, Pair read, Pair /*shifted*/,
                                              PairState& /*s*/, Band band, Pair& /*wet*/) {
    return plainFeedback(read, band);
  }
};

}  // namespace echo
