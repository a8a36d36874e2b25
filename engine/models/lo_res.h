// "Lo-Res": bit and rate reduction of the repeats. Every N samples (1 .. 16
// by tweez) the held value becomes the filtered read quantized to P steps
// per unit (32768 .. 8 by tweak).
// [audio thread]
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/block.h"

namespace echo {

struct LoRes {
  static constexpr const char* kName = "Lo-Res";
  static constexpr ModelTraits kTraits = {VoiceKind::kDelayLine, LineRead::kAtDelay,
                                          Modulation::kNone, PostStage::kNone, MixLaw::kLinear};

  static Corners corners(float /*k*/, float /*z*/) { return {9000.0f, 40.0f}; }

  // P = 2^(15 - 12 k), N = trunc(15 z) + 1.
  static ModelShape shape(float k, float z, float /*sr*/) {
    ModelShape c{};
    c.quantSteps = crmath::exp2(std::fma(-12.0f, k, 15.0f));
    c.holdSamples = static_cast<float>(static_cast<int32_t>(15.0f * z) + 1);
    return c;
  }

  template <class Band>
  [[gnu::always_inline]] static Pair feedback(const ModelShape& c, Pair read, Pair /*shifted*/,
                                              PairState& s, Band band, Pair& /*wet*/) {
    const Pair filtered = band(read);
    s.loResCounter = s.loResCounter + 1.0f;
    const PairMask hold = s.loResCounter >= splat<Pair>(c.holdSamples);
    const Pair scaled = fmaOf(filtered, splat<Pair>(c.quantSteps), splat<Pair>(0.5f));
    const Pair quantized = floorOf(scaled) / splat<Pair>(c.quantSteps);
    s.loResCounter = select(hold, splat<Pair>(0.0f), s.loResCounter);
    s.loResHeld = select(hold, quantized, s.loResHeld);
    return softClip(s.loResHeld);
  }
};

}  // namespace echo
