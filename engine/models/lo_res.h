// "Lo-Res": bit and rate reduction of the repeats. Every N samples (1 .. 16
// by tweez) the held value becomes the filtered read quantized to P steps
// per unit (32768 .. 8 by tweak).
//
// Frame by frame, each channel (held and counter the voice's
// sample-and-hold):
//   r = line(D), s = band(r)
//   P = 2^(15 - 12 k), N = trunc(15 z) + 1
//   counter += 1; at counter >= N: counter = 0, held = floor(P s + 0.5) / P
//   line <- x + 0.55 softClip(g softClip(held) / 0.55)
//   wet = r
// [audio thread]
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/block.h"
#include "engine/memory.h"

namespace echo {

struct LoRes {
  static constexpr const char* kName = "Lo-Res";
  static constexpr ModelTraits kTraits = {VoiceKind::kDelayLine, LineRead::kAtDelay,
                                          Modulation::kNone, PostStage::kNone, MixLaw::kLinear};
  // The wet signal's gain at full mix; the write limit of the line.
  static constexpr float kWetGain = 1.2f;
  static constexpr float kWriteLimit = 0.55f;

  // Each voice's sample-and-hold.
  struct Voice : VoiceWithoutMemory {
    float held = 0.0f;     // the value held
    float counter = 0.0f;  // samples since the last hold
    void reset() noexcept { held = counter = 0.0f; }
  };

  static Corners corners(float /*k*/, float /*z*/) { return {9000.0f, 40.0f}; }

  // P = 2^(15 - 12 k), N = trunc(15 z) + 1.
  struct Shape {
    float quantSteps;   // P, steps per unit
    float holdSamples;  // N
  };
  static Shape shape(float k, float z, float /*sr*/) {
    Shape c{};
    c.quantSteps = crmath::exp2(std::fma(-12.0f, k, 15.0f));
    c.holdSamples = static_cast<float>(static_cast<int32_t>(15.0f * z) + 1);
    return c;
  }

  template <class Band>
  [[gnu::always_inline]] static Pair feedback(const Shape& c, Pair read, Pair /*shifted*/,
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
