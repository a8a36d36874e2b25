// "Lo-Res": bit and rate reduction of the repeats. Every N samples (1 .. 16
// by tweez) the held value becomes the filtered read quantized to P steps
// per unit (32768 .. 8 by tweak).
//
// Frame by frame (the reference echo, tests/engine/reference/lo_res.cpp):
//   r = read(D)
//   every N samples: held = floor(band(r) P + 0.5) / P   (the band runs every sample)
//   line <- x + 0.55 softClip(g softClip(held) / 0.55)
// read(p): the line p samples back, interpolated; S(p): the sine of p
// turns; a, b, c: the shared oscillators, the right channel a quarter turn
// ahead; band: the low cut, then the tone; wet = r where not said.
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

  // Each voice's sample-and-hold, its hot state in a block (Local), and
  // both voices' in lanes for the write stage (Lanes).
  struct Local {
    float held = 0.0f;     // the value held
    float counter = 0.0f;  // samples since the last hold
  };
  struct Voice : Local, VoiceWithoutMemory {
    void reset() noexcept { held = counter = 0.0f; }
  };
  struct Lanes {
    Pair held, counter;
  };
  [[gnu::always_inline]] static Lanes lanes(const Local& left, const Local& right) {
    return {pairOf(left.held, right.held), pairOf(left.counter, right.counter)};
  }
  [[gnu::always_inline]] static void split(const Lanes& s, Local& left, Local& right) {
    left.held = s.held[0], right.held = s.held[1];
    left.counter = s.counter[0], right.counter = s.counter[1];
  }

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
  [[gnu::always_inline]] static Pair feedback(const Shape& c, Pair read, NoState /*more*/,
                                              Lanes& s, Band band, Pair& /*wet*/) {
    const Pair filtered = band(read);
    s.counter = s.counter + 1.0f;
    const PairMask hold = s.counter >= splat<Pair>(c.holdSamples);
    const Pair scaled = fmaOf(filtered, splat<Pair>(c.quantSteps), splat<Pair>(0.5f));
    const Pair quantized = floorOf(scaled) / splat<Pair>(c.quantSteps);
    s.counter = select(hold, splat<Pair>(0.0f), s.counter);
    s.held = select(hold, quantized, s.held);
    return softClip(s.held);
  }
};

}  // namespace echo
