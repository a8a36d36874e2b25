// "Reverse": the voice records input plus feedback in segments as long as
// the delay, in buffers of its own instead of the delay line, and plays each
// finished segment backwards while the next one records; tweez blends in the
// same segment played forwards. Dry and wet meet in an equal-power
// crossfade.
// [audio thread]
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/block.h"

namespace echo {

struct Reverse {
  static constexpr const char* kName = "Reverse";
  static constexpr ModelTraits kTraits = {VoiceKind::kSegments, LineRead::kOwn, Modulation::kNone,
                                          PostStage::kNone, MixLaw::kEqualPower};

  // The only model whose tone follows tweak.
  static Corners corners(float k, float /*z*/) { return {std::fma(10500.0f, k, 1500.0f), 60.0f}; }

  // The longest fade, 12 ms.
  static ModelShape shape(float /*k*/, float /*z*/, float sr) {
    ModelShape c{};
    c.fadeSamples = static_cast<int32_t>(0.012f * sr);
    return c;
  }

  // Length of the next recording: the delay, at least 64 samples, at most
  // the usable delay; and never more than the buffer holds (below about
  // 21 Hz the buffer is shorter than 64 samples).
  [[gnu::always_inline]] static int32_t segmentLength(const VoiceLocal& v, const ReverseLocal& r,
                                                      float delaySamples) {
    int32_t length = static_cast<int32_t>(delaySamples);
    if (length > v.maxDelaySamples) length = v.maxDelaySamples;
    if (length < 64) length = 64;
    if (length > r.length) length = r.length;
    return length;
  }

  // One sample of one channel. A new delay time takes effect at the next
  // segment boundary.
  [[gnu::always_inline]] static float segmentSample(VoiceLocal& v, ReverseLocal& r, float x,
                                                    float delaySamples, float g, float z,
                                                    int32_t fadeSamples) {
    if (r.segment < 1) r.segment = segmentLength(v, r, delaySamples);

    float backward = 0.0f;
    float forward = 0.0f;
    const int32_t pos = r.writePos;
    const int32_t playLength = r.playLength;
    if (pos < playLength) {
      const float* finished = r.buffer[1 - r.active];
      // Fades of 12 ms at each end, at most a quarter of the segment, at
      // least 8 samples.
      int32_t fade = playLength / 4;
      if (fadeSamples < fade) fade = fadeSamples;
      if (fade < 8) fade = 8;
      const int32_t tailPos = playLength - 1 - pos;
      float a = 1.0f;
      // Between the fades both ratios below are at least 1 (positions and
      // lengths are exact in float), so the gain is 1 without dividing.
      if (pos < fade || tailPos < fade) {
        const float fadeLength = static_cast<float>(fade);
        a = static_cast<float>(pos) / fadeLength;
        const float tail = static_cast<float>(tailPos) / fadeLength;
        if (tail < a) a = tail;
        if (a > 1.0f) a = 1.0f;
      }
      backward = finished[tailPos] * a;
      forward = finished[pos] * a;
    }

    const float u = softClip(bandFilter(v, backward));
    r.buffer[r.active][pos] = limitedFeedback(x, g, u);
    r.writePos = pos + 1;
    if (r.writePos >= r.segment) {
      r.active = 1 - r.active;
      r.writePos = 0;
      r.playLength = r.segment;
      r.segment = segmentLength(v, r, delaySamples);
    }
    return std::fma(z, forward, backward);
  }
};

}  // namespace echo
