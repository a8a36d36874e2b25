// "Tube Echo": a read position that wobbles with the shared 0.35 Hz
// oscillator, and a biased tube saturation before the filter in the feedback
// path.
// [audio thread]
#pragma once

#include <cmath>

#include "engine/block.h"

namespace echo {

struct TubeEcho {
  static constexpr const char* kName = "Tube Echo";
  static constexpr ModelTraits kTraits = {VoiceKind::kDelayLine, LineRead::kModulated,
                                          Modulation::kWobble, PostStage::kNone, MixLaw::kLinear};

  static Corners corners(float /*k*/, float z) { return {std::fma(7000.0f, z, 1800.0f), 60.0f}; }

  // Drive U = 1 + 7 k, bias b = 0.18 k.
  static ModelShape shape(float k, float /*z*/, float /*sr*/) {
    ModelShape c{};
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
  [[gnu::always_inline]] static Pair feedback(const ModelShape& c, Pair read, Pair /*shifted*/,
                                              PairState& /*s*/, Band band, Pair& /*wet*/) {
    const Pair tube =
        (tanhApprox(fmaOf(splat<Pair>(c.drive), read, splat<Pair>(c.bias))) - c.biasTanh) /
        splat<Pair>(c.tubeNorm);
    return band(tube);
  }
};

}  // namespace echo
