// "Dual Delay": one line with two taps, at the delay and at a ratio of it
// (tweak); each output channel blends the two (tweez). The input enters as
// the mean of both channels, and only the left voice's memory is used.
//
// Frame by frame (the reference echo, tests/engine/reference/dual_delay.cpp):
//   t1 = read(D),  t2 = read(max(D ratio(k), 8))
//   line <- (xL + xR) / 2 + softClip(g band((t1 + t2) / 2))
//   wetL = (1 - z/2) t1 + z/2 t2,  wetR = (1 - z/2) t2 + z/2 t1
// read(p): the line p samples back, interpolated; S(p): the sine of p
// turns; a, b, c: the shared oscillators, the right channel a quarter turn
// ahead; band: the low cut, then the tone; wet = r where not said.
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
  // The wet signal's gain at full mix.
  static constexpr float kWetGain = 1.2f;

  // The second tap's ratios, as tuned (0.3333, not 1/3).
  static constexpr float kRatios[7] = {0.25f, 0.3333f, 0.5f, 0.6667f, 0.75f, 0.875f, 1.0f};

  static Corners corners(float /*k*/, float /*z*/) { return {9000.0f, 50.0f}; }
  // Nothing derived from tweak and tweez but the corners (the taps and the
  // blend take them frame by frame).
  struct Shape {};
  static Shape shape(float /*k*/, float /*z*/, float /*sr*/) { return Shape{}; }

  // The taps' positions, each limited to the line.
  [[gnu::always_inline]] static void tapPositions(float delaySamples, float tweak,
                                                  float maxReadPosition, float& d1, float& d2) {
    const float D = delaySamples;
    d1 = limitPosition(D, 1.0f, maxReadPosition);
    int32_t ratioIndex = static_cast<int32_t>(7.0f * tweak);
    if (ratioIndex > 6) ratioIndex = 6;
    d2 = D * kRatios[ratioIndex];
    if (d2 < 8.0f) d2 = 8.0f;
    d2 = limitPosition(d2, 1.0f, maxReadPosition);
  }

  [[gnu::always_inline]] static void stereoFrame(VoiceLocal& left, VoiceLocal& /*right*/, float xL,
                                                 float xR, float delaySamples, float feedback,
                                                 float tweak, float tweez, float& wetL,
                                                 float& wetR) {
    float d1, d2;
    tapPositions(delaySamples, tweak, left.maxReadPosition, d1, d2);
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

  // A constant chunk, in runs no longer than the nearer tap's whole samples:
  // every read of a run then reaches behind the run's own writes, so the run
  // first reads both taps for all its frames, four at a time, with the mean
  // the filter gets and both wet samples; then the filter goes frame by
  // frame, the one chain from frame to frame; then the writes, four at a
  // time. Each value is the one stereoFrame computes. Returns the frames
  // rendered: all of them, or none where the line is too short for a run.
  static int32_t stereoRuns(VoiceLocal& left, VoiceLocal& /*right*/, const ChunkControls<Shape>& cc,
                            float (&wet)[2][kChunkFrames]) {
    float d1, d2;
    tapPositions(cc.delaySamples[0], cc.tweak[0], left.maxReadPosition, d1, d2);
    const int32_t nearest = static_cast<int32_t>(d1 < d2 ? d1 : d2);
    if (nearest < 1) return 0;
    const float feedback = cc.feedback[0];
    const float cross = 0.5f * cc.tweez[0];
    const float direct = std::fma(-0.5f, cc.tweez[0], 1.0f);
    const Quad half = quadOf(0.5f);
    const Quad feedbackQuad = quadOf(feedback);
    const Quad crossQuad = quadOf(cross);
    const Quad directQuad = quadOf(direct);
    const float lowCutCoef = left.lowCutCoef, toneCoef = left.toneCoef;
    float lowCutState = left.lowCutState, toneState = left.toneState;
    const int32_t frames = cc.frames;
    for (int32_t i = 0; i < frames;) {
      const int32_t n = frames - i < nearest ? frames - i : nearest;
      const float* const inL = cc.input[0] + i;
      const float* const inR = cc.input[1] + i;
      float* const wetL = wet[0] + i;
      float* const wetR = wet[1] + i;
      const ReadRun r1 = readRunOf(left, d1, n);
      const ReadRun r2 = readRunOf(left, d2, n);
      float mean[kChunkFrames];
      int32_t j = 0;
      if (r1.straight && r2.straight) {
        for (; j + 4 <= n; j += 4) {
          const Quad t1 = quadAt(r1, j);
          const Quad t2 = quadAt(r2, j);
          storeQuad(mean + j, productOf(sumOf(t1, t2), half));
          storeQuad(wetL + j, fmaOf(t2, crossQuad, productOf(t1, directQuad)));
          storeQuad(wetR + j, fmaOf(t1, crossQuad, productOf(t2, directQuad)));
        }
      }
      for (; j < n; ++j) {
        const float t1 = readAtFrame(left, r1, j);
        const float t2 = readAtFrame(left, r2, j);
        mean[j] = (t1 + t2) * 0.5f;
        wetL[j] = std::fma(t2, cross, t1 * direct);
        wetR[j] = std::fma(t1, cross, t2 * direct);
      }
      float filtered[kChunkFrames];
      float* f = filtered;
#pragma GCC unroll 4
      for (const float* m = mean; m < mean + n; ++m, ++f) {
        *f = bandFilter(lowCutState, toneState, lowCutCoef, toneCoef, *m);
      }
      const int32_t pos = left.writePos;
      float* const line = left.line;
      j = 0;
      if (pos + n <= left.mask + 1) {
        for (; j + 4 <= n; j += 4) {
          const Quad x = sumOf(loadQuad(inL + j), loadQuad(inR + j));
          const Quad u = softClip(productOf(feedbackQuad, loadQuad(filtered + j)));
          storeQuad(line + pos + j, fmaOf(x, half, u));
        }
      }
      for (; j < n; ++j) {
        line[(pos + j) & left.mask] =
            std::fma(inL[j] + inR[j], 0.5f, softClip(feedback * filtered[j]));
      }
      left.writePos = (pos + n) & left.mask;
      i += n;
    }
    left.lowCutState = lowCutState;
    left.toneState = toneState;
    return frames;
  }
};

}  // namespace echo
