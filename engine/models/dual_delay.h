// "Dual Delay": one line with two taps, at the delay and at a ratio of it
// (tweak); each output channel blends the two (tweez). The input enters as
// the mean of both channels, and only the left voice's memory is used.
// [audio thread]
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/block.h"

namespace echo {

struct DualDelay {
  static constexpr const char* kName = "Dual Delay";
  static constexpr ModelTraits kTraits = {VoiceKind::kCoupled, LineRead::kOwn, Modulation::kNone,
                                          PostStage::kNone, MixLaw::kLinear};

  // The second tap's ratios, as tuned (0.3333, not 1/3).
  static constexpr float kRatios[7] = {0.25f, 0.3333f, 0.5f, 0.6667f, 0.75f, 0.875f, 1.0f};

  static Corners corners(float /*k*/, float /*z*/) { return {9000.0f, 50.0f}; }
  static ModelShape shape(float /*k*/, float /*z*/, float /*sr*/) { return ModelShape{}; }

  [[gnu::always_inline]] static void stereoFrame(VoiceLocal& left, VoiceLocal& /*right*/, float xL,
                                                 float xR, float delaySamples, float feedback,
                                                 float tweak, float tweez, float& wetL,
                                                 float& wetR) {
    const float D = delaySamples;
    const float d1 = limitPosition(D, 1.0f, left.maxReadPosition);
    int32_t ratioIndex = static_cast<int32_t>(7.0f * tweak);
    if (ratioIndex > 6) ratioIndex = 6;
    float d2 = D * kRatios[ratioIndex];
    if (d2 < 8.0f) d2 = 8.0f;
    d2 = limitPosition(d2, 1.0f, left.maxReadPosition);
    const float t1 = readDelay(left.line, left.mask, left.writePos, d1);
    const float t2 = readDelay(left.line, left.mask, left.writePos, d2);
    const float s = bandFilter(left, (t1 + t2) * 0.5f);
    left.line[left.writePos] = std::fma(xL + xR, 0.5f, softClip(feedback * s));
    left.writePos = (left.writePos + 1) & left.mask;
    const float cross = 0.5f * tweez;
    const float direct = std::fma(-0.5f, tweez, 1.0f);
    wetL = std::fma(t2, cross, t1 * direct);
    wetR = std::fma(t1, cross, t2 * direct);
  }
};

}  // namespace echo
