// "Auto-Vol": the plain echo, its repeats fading in while the input is quiet
// (a linear rise over 50 ms .. 1.55 s by tweak) and dropping out while it is
// loud (above a threshold that tweez lowers).
//
// Frame by frame (e the input follower after the frame, swell the model's
// gain):
//   each channel: r = line(D), line <- x + 0.55 softClip(g softClip(band(r)) / 0.55)
//   swell = e > 0.003 + 0.05 (1 - z) ? swell - 0.01 (1 + 4 swell)
//                                     : swell + 1 / ((50 + 1500 k) 0.001 sr)
//   swell = min(max(swell, 0), 1)
//   wet = swell r
// [audio thread]
#pragma once

#include <cmath>

#include "engine/block.h"
#include "engine/derived.h"

namespace echo {

struct AutoVol {
  static constexpr const char* kName = "Auto-Vol";
  static constexpr ModelTraits kTraits = {VoiceKind::kDelayLine, LineRead::kAtDelay,
                                          Modulation::kNone, PostStage::kFollowsInput,
                                          MixLaw::kLinear};
  // The wet signal's gain at full mix; the write limit of the line.
  static constexpr float kWetGain = 1.2f;
  static constexpr float kWriteLimit = 0.55f;

  static Corners corners(float /*k*/, float /*z*/) { return {8000.0f, 50.0f}; }
  // Nothing derived from tweak and tweez but the corners (the post stage
  // takes its own values, postControls).
  struct Shape {};
  static Shape shape(float /*k*/, float /*z*/, float /*sr*/) { return Shape{}; }

  template <class Band>
  [[gnu::always_inline]] static Pair feedback(const Shape& /*c*/, Pair read, Pair /*shifted*/,
                                              PairState& /*s*/, Band band, Pair& /*wet*/) {
    return plainFeedback(read, band);
  }

  // What the gain takes from tweak and tweez: the threshold, and the rise
  // per sample, kept in the block's caches while tweak stays put.
  struct PostControls {
    float threshold;
    float rise;
  };
  [[gnu::always_inline]] static PostControls postControls(BlockCaches& caches, float tweak,
                                                          float tweez, float sr) {
    if (!caches.swellTweak.matches(tweak)) {
      caches.swellRise = 1.0f / (std::fma(1500.0f, tweak, 50.0f) * 0.001f * sr);
      caches.swellTweak.set(tweak);
    }
    return {std::fma(0.05f, 1.0f - tweez, 0.003f), caches.swellRise};
  }

  // The swell gain, 0 .. 1, at the follower's `envelope`: it falls while
  // the input is above the threshold and rises while it is below; both
  // ways are computed and the input's level chooses. (The gain is never -0:
  // it starts at +0, and a sum or fused step that lands on 0 gives +0.)
  [[gnu::always_inline]] static float postGain(PostState& p, const PostControls& c,
                                               float envelope) {
    const float falling = std::fma(-0.01f, std::fma(4.0f, p.swellGain, 1.0f), p.swellGain);
    const float rising = p.swellGain + c.rise;
    const float swellGain = selectAbove(envelope, c.threshold, falling, rising);
    p.swellGain = limitedToUnit(swellGain);
    return p.swellGain;
  }
};

}  // namespace echo
