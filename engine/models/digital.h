// "Digital" and "Digital Mod": clean repeats, only filtered. "Digital" takes
// its tone from tweez and its low cut from tweak; "Digital Mod" adds the
// chorus of "Analog Mod" without its saturator.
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

  // Tone 20 kHz x 0.1^(1 - z) (2 kHz at z = 0), low cut 20 x 40^k Hz.
  static Corners corners(float k, float z) {
    return {z > 0.0f ? 20000.0f * crmath::pow(0.1f, 1.0f - z) : 2000.0f,
            20.0f * crmath::pow(40.0f, k)};
  }
  static ModelShape shape(float /*k*/, float /*z*/, float /*sr*/) { return ModelShape{}; }

  template <class Band>
  [[gnu::always_inline]] static Pair feedback(const ModelShape& /*c*/, Pair read, Pair /*shifted*/,
                                              PairState& /*s*/, Band band, Pair& /*wet*/) {
    return band(read);
  }
};

struct DigitalMod {
  static constexpr const char* kName = "Digital Mod";
  static constexpr ModelTraits kTraits = {VoiceKind::kDelayLine, LineRead::kModulated,
                                          Modulation::kOwnOscillator, PostStage::kNone,
                                          MixLaw::kLinear};

  static Corners corners(float /*k*/, float /*z*/) { return {12000.0f, 40.0f}; }
  static ModelShape shape(float k, float z, float sr) { return chorusShape(k, z, sr); }
  template <typename T>
  [[gnu::always_inline]] static T readPosition(T delaySamples, T depthSamples, T sine) {
    return chorusPosition(delaySamples, depthSamples, sine);
  }

  template <class Band>
  [[gnu::always_inline]] static Pair feedback(const ModelShape& /*c*/, Pair read, Pair /*shifted*/,
                                              PairState& /*s*/, Band band, Pair& /*wet*/) {
    return band(read);
  }
};

}  // namespace echo
