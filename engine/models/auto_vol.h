// "Auto-Vol": the plain echo, its repeats fading in while the input is quiet
// (a linear rise over 50 ms .. 1.55 s by tweak) and dropping out while it is
// loud (above a threshold that tweez lowers).
// [audio thread]
#pragma once

#include <cmath>

#include "engine/block.h"

namespace echo {

struct AutoVol {
  static constexpr const char* kName = "Auto-Vol";
  static constexpr ModelTraits kTraits = {VoiceKind::kDelayLine, LineRead::kAtDelay,
                                          Modulation::kNone, PostStage::kFollowsInput,
                                          MixLaw::kLinear};

  static Corners corners(float /*k*/, float /*z*/) { return {8000.0f, 50.0f}; }
  static ModelShape shape(float /*k*/, float /*z*/, float /*sr*/) { return ModelShape{}; }

  template <class Band>
  [[gnu::always_inline]] static Pair feedback(const ModelShape& /*c*/, Pair read, Pair /*shifted*/,
                                              PairState& /*s*/, Band band, Pair& /*wet*/) {
    return plainFeedback(read, band);
  }

  // The swell gain, 0 .. 1, at the follower's `envelope`. The rise per
  // sample is kept in the block's caches while tweak stays put.
  [[gnu::always_inline]] static float postGain(PostState& p, BlockCaches& caches, float envelope,
                                               float tweak, float tweez, float sr) {
    const float threshold = std::fma(0.05f, 1.0f - tweez, 0.003f);
    if (!caches.swellTweak.matches(tweak)) {
      caches.swellRise = 1.0f / (std::fma(1500.0f, tweak, 50.0f) * 0.001f * sr);
      caches.swellTweak.set(tweak);
    }
    // Both ways computed, the input's level choosing.
    const float falling = std::fma(-0.01f, std::fma(4.0f, p.swellGain, 1.0f), p.swellGain);
    const float rising = p.swellGain + caches.swellRise;
    float swellGain = envelope > threshold ? falling : rising;
    swellGain = swellGain < 0.0f ? 0.0f : swellGain;
    swellGain = swellGain > 1.0f ? 1.0f : swellGain;
    p.swellGain = swellGain;
    return swellGain;
  }
};

}  // namespace echo
