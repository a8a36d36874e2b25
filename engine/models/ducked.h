// "Ducked": the plain echo, its wet signal pressed down while the input
// plays. Tweak sets the depth of the ducking; a higher tweez recovers
// slower.
//
// Frame by frame (the reference echo, tests/engine/reference/ducked.cpp):
//   r = read(D),  line <- x + 0.55 softClip(g softClip(band(r)) / 0.55)
//   duck += c (env - duck),  c = 0.05 rising, else 0.05 (0.0004 + 0.004 (1 - z))
//   wet = r / (1 + 14 k duck)
// read(p): the line p samples back, interpolated; S(p): the sine of p
// turns; a, b, c: the shared oscillators, the right channel a quarter turn
// ahead; band: the low cut, then the tone; wet = r where not said.
// [audio thread]
#pragma once

#include <cmath>

#include "engine/block.h"

namespace echo {

struct Ducked {
  static constexpr const char* kName = "Ducked";
  static constexpr ModelTraits kTraits = {VoiceKind::kDelayLine, LineRead::kAtDelay,
                                          Modulation::kNone, PostStage::kFollowsInput,
                                          MixLaw::kLinear};
  // The wet signal's gain at full mix; the write limit of the line.
  static constexpr float kWetGain = 1.2f;
  static constexpr float kWriteLimit = 0.55f;

  static Corners corners(float /*k*/, float /*z*/) { return {10000.0f, 50.0f}; }
  // Nothing derived from tweak and tweez but the corners (the post stage
  // takes its own values, postControls).
  struct Shape {};
  static Shape shape(float /*k*/, float /*z*/, float /*sr*/) { return Shape{}; }

  template <class Band>
  [[gnu::always_inline]] static Pair feedback(const Shape& /*c*/, Pair read, NoState /*more*/,
                                              NoState& /*own*/, Band band, Pair& /*wet*/) {
    return plainFeedback(read, band);
  }

  // The post stage's running value.
  struct Post {
    float duckLevel = 0.0f;
    void reset() noexcept { duckLevel = 0.0f; }
  };

  // What the gain takes from tweak and tweez: the depth 14 k and the
  // recovery 0.05 (0.0004 + 0.004 (1 - z)) per sample.
  struct PostControls {
    float depth;
    float recovery;
  };
  [[gnu::always_inline]] static PostControls postControls(float tweak, float tweez,
                                                          float /*sr*/) {
    return {14.0f * tweak, 0.05f * std::fma(0.004f, 1.0f - tweez, 0.0004f)};
  }

  // The gain of the wet signal at the follower's `envelope`: the duck level
  // attacks at 0.05 per sample and recovers at the recovery rate.
  [[gnu::always_inline]] static float postGain(Post& p, const PostControls& c, float envelope) {
    const float rate = envelope > p.duckLevel ? 0.05f : c.recovery;
    p.duckLevel = onePole(p.duckLevel, rate, envelope);
    return 1.0f / std::fma(c.depth, p.duckLevel, 1.0f);
  }
};

}  // namespace echo
