// "Auto-Vol": the plain echo, its repeats fading in while the input is quiet
// (a linear rise over 50 ms .. 1.55 s by tweak) and dropping out while it is
// loud (above a threshold that tweez lowers).
//
// Frame by frame (the reference echo, tests/engine/reference/auto_vol.cpp):
//   r = read(D),  line <- x + 0.55 softClip(g softClip(band(r)) / 0.55)
//   swell -= 0.01 (1 + 4 swell) when env > threshold, else += 1 / ((0.05 + 1.5 k) sr)
//   wet = r swell,  swell held to 0 .. 1
// read(p): the line p samples back, interpolated; S(p): the sine of p
// turns; a, b, c: the shared oscillators, the right channel a quarter turn
// ahead; band: the low cut, then the tone; wet = r where not said.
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
  // The wet signal's gain at full mix; the write limit of the line.
  static constexpr float kWetGain = 1.2f;
  static constexpr float kWriteLimit = 0.55f;

  static Corners corners(float /*k*/, float /*z*/) { return {8000.0f, 50.0f}; }
  // Nothing derived from tweak and tweez but the corners (the post stage
  // takes its own values, postControls).
  struct Shape {};
  static Shape shape(float /*k*/, float /*z*/, float /*sr*/) { return Shape{}; }

  template <class Band>
  [[gnu::always_inline]] static Pair feedback(const Shape& /*c*/, Pair read, NoState /*more*/,
                                              NoState& /*own*/, Band band, Pair& /*wet*/) {
    return plainFeedback(read, band);
  }

  // The post stage's running value, the swell gain.
  struct Post {
    float swellGain = 0.0f;  // 0 .. 1
    void reset() noexcept { swellGain = 0.0f; }
  };

  // What the gain takes from tweak and tweez: the threshold, and the rise
  // per sample.
  struct PostControls {
    float threshold;
    float rise;
  };
  // (Made once per constant chunk, once per frame while tweak glides, and
  // kept for the short blocks: keepForShortBlocks.)
  [[gnu::always_inline]] static PostControls postControls(float tweak, float tweez, float sr) {
    return {std::fma(0.05f, 1.0f - tweez, 0.003f),
            1.0f / (std::fma(1500.0f, tweak, 50.0f) * 0.001f * sr)};
  }

  // The swell gain, 0 .. 1, at the follower's `envelope`: it falls while
  // the input is above the threshold and rises while it is below; both
  // ways are computed and the input's level chooses. (The gain is never -0:
  // it starts at +0, and a sum or fused step that lands on 0 gives +0.)
  [[gnu::always_inline]] static float postGain(Post& p, const PostControls& c, float envelope) {
    const float falling = std::fma(-0.01f, std::fma(4.0f, p.swellGain, 1.0f), p.swellGain);
    const float rising = p.swellGain + c.rise;
    const float swellGain = selectAbove(envelope, c.threshold, falling, rising);
    p.swellGain = limitedToUnit(swellGain);
    return p.swellGain;
  }
};

}  // namespace echo
