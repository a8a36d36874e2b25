// "Ping Pong": the input enters the left line only and each side feeds the
// other, so the repeats alternate; tweak sets their width, from both sides
// equal (0) to fully separate (1).
// [audio thread]
#pragma once

#include <cmath>

#include "engine/block.h"

namespace echo {

struct PingPong {
  static constexpr const char* kName = "Ping Pong";
  static constexpr ModelTraits kTraits = {VoiceKind::kCoupled, LineRead::kOwn, Modulation::kNone,
                                          PostStage::kNone, MixLaw::kLinear};

  static Corners corners(float /*k*/, float z) { return {std::fma(10500.0f, z, 1500.0f), 60.0f}; }
  static ModelShape shape(float /*k*/, float /*z*/, float /*sr*/) { return ModelShape{}; }

  [[gnu::always_inline]] static void stereoFrame(VoiceLocal& left, VoiceLocal& right, float xL,
                                                 float xR, float delaySamples, float feedback,
                                                 float tweak, float /*tweez*/, float& wetL,
                                                 float& wetR) {
    const float D = delaySamples;
    const float rL = readDelay(left.line, left.mask, left.writePos,
                               limitPosition(D, 1.0f, left.maxReadPosition));
    const float rR = readDelay(right.line, right.mask, right.writePos,
                               limitPosition(D, 1.0f, right.maxReadPosition));
    const float sL = softClip(bandFilter(left, rL));
    const float sR = softClip(bandFilter(right, rR));
    left.line[left.writePos] = std::fma(feedback, sR, (xL + xR) * 0.5f);
    right.line[right.writePos] = feedback * sL;
    left.writePos = (left.writePos + 1) & left.mask;
    right.writePos = (right.writePos + 1) & right.mask;
    const float a = (rL + rR) * 0.5f;
    wetL = std::fma(tweak, rL - a, a);
    wetR = std::fma(tweak, rR - a, a);
  }

  static int32_t stereoRuns(VoiceLocal& /*left*/, VoiceLocal& /*right*/,
                            const ChunkControls& /*cc*/, float (&/*wet*/)[2][kChunkFrames]) {
    return 0;
  }
};

}  // namespace echo
