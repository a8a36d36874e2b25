// "Ping Pong": the input enters the left line only and each side feeds the
// other, so the repeats alternate; tweak sets their width, from both sides
// equal (0) to fully separate (1).
//
// Frame by frame (the reference echo, tests/engine/reference/ping_pong.cpp):
//   rL = readL(D),  rR = readR(D)
//   lineL <- (xL + xR) / 2 + g softClip(band(rR)),  lineR <- g softClip(band(rL))
//   wet = a + k (r - a),  a = (rL + rR) / 2
// read(p): the line p samples back, interpolated; S(p): the sine of p
// turns; a, b, c: the shared oscillators, the right channel a quarter turn
// ahead; band: the low cut, then the tone; wet = r where not said.
// [audio thread]
#pragma once

#include <cmath>

#include "engine/block.h"

namespace echo {

struct PingPong {
  static constexpr const char* kName = "Ping Pong";
  static constexpr ModelTraits kTraits = {VoiceKind::kCoupled, LineRead::kOwn, Modulation::kNone,
                                          PostStage::kNone, MixLaw::kLinear};
  // The wet signal's gain at full mix.
  static constexpr float kWetGain = 1.2f;

  static Corners corners(float /*k*/, float z) { return {std::fma(10500.0f, z, 1500.0f), 60.0f}; }
  // Nothing derived from tweak and tweez but the corners (the width takes
  // tweak frame by frame).
  struct Shape {};
  static Shape shape(float /*k*/, float /*z*/, float /*sr*/) { return Shape{}; }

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

  // A constant chunk with both lines in step (the same length and write
  // position), in runs no longer than the delay's whole samples: every read
  // of a run then reaches behind the run's own writes, so the run first
  // reads both lines for all its frames, four at a time, with the wet
  // samples; then both channels' filters go frame by frame in the lanes of
  // a Pair, the one chain from frame to frame; then the clippers and the
  // writes, four frames at a time. Each value is the one stereoFrame
  // computes. Returns the frames rendered: all of them, or none where the
  // lines are not in step or too short for a run.
  static int32_t stereoRuns(VoiceLocal& left, VoiceLocal& right, const ChunkControls<Shape>& cc,
                            float (&wet)[2][kChunkFrames]) {
    const bool inStep = left.writePos == right.writePos && left.mask == right.mask &&
                        left.maxDelaySamples == right.maxDelaySamples;
    if (!inStep) return 0;
    const float p = limitPosition(cc.delaySamples[0], 1.0f, left.maxReadPosition);
    const int32_t whole = static_cast<int32_t>(p);
    if (whole < 1) return 0;
    const float feedback = cc.feedback[0];
    const float tweak = cc.tweak[0];
    const Quad half = quadOf(0.5f);
    const Quad feedbackQuad = quadOf(feedback);
    const Quad tweakQuad = quadOf(tweak);
    const Pair lowCutCoef = pairOf(left.lowCutCoef, right.lowCutCoef);
    const Pair toneCoef = pairOf(left.toneCoef, right.toneCoef);
    Pair lowCutState = pairOf(left.lowCutState, right.lowCutState);
    Pair toneState = pairOf(left.toneState, right.toneState);
    const int32_t frames = cc.frames;
    for (int32_t i = 0; i < frames;) {
      const int32_t n = frames - i < whole ? frames - i : whole;
      const float* const inL = cc.input[0] + i;
      const float* const inR = cc.input[1] + i;
      float* const wetL = wet[0] + i;
      float* const wetR = wet[1] + i;
      const ReadRun readsL = readRunOf(left, p, n);
      const ReadRun readsR = readRunOf(right, p, n);
      float reads[kChunkFrames][2];
      int32_t j = 0;
      if (readsL.straight) {  // (and so the right one, in step)
        for (; j + 4 <= n; j += 4) {
          const Quad rL = quadAt(readsL, j);
          const Quad rR = quadAt(readsR, j);
          storeInterleaved(reads + j, rL, rR);
          const Quad a = productOf(sumOf(rL, rR), half);
          storeQuad(wetL + j, fmaOf(tweakQuad, differenceOf(rL, a), a));
          storeQuad(wetR + j, fmaOf(tweakQuad, differenceOf(rR, a), a));
        }
      }
      for (; j < n; ++j) {
        const float rL = readAtFrame(left, readsL, j);
        const float rR = readAtFrame(right, readsR, j);
        reads[j][0] = rL;
        reads[j][1] = rR;
        const float a = (rL + rR) * 0.5f;
        wetL[j] = std::fma(tweak, rL - a, a);
        wetR[j] = std::fma(tweak, rR - a, a);
      }
      float filtered[kChunkFrames][2];
      float(*f)[2] = filtered;
#pragma GCC unroll 4
      for (const float(*r)[2] = reads; r < reads + n; ++r, ++f) {
        storePair(*f, bandFilter(lowCutState, toneState, lowCutCoef, toneCoef, loadPair(*r)));
      }
      const int32_t pos = left.writePos;
      float* const lineL = left.line;
      float* const lineR = right.line;
      j = 0;
      if (pos + n <= left.mask + 1) {
        for (; j + 4 <= n; j += 4) {
          Quad fL, fR;
          loadDeinterleaved(filtered + j, fL, fR);
          const Quad x = productOf(sumOf(loadQuad(inL + j), loadQuad(inR + j)), half);
          storeQuad(lineL + pos + j, fmaOf(feedbackQuad, softClip(fR), x));
          storeQuad(lineR + pos + j, productOf(feedbackQuad, softClip(fL)));
        }
      }
      for (; j < n; ++j) {
        const int32_t slot = (pos + j) & left.mask;
        lineL[slot] = std::fma(feedback, softClip(filtered[j][1]), (inL[j] + inR[j]) * 0.5f);
        lineR[slot] = feedback * softClip(filtered[j][0]);
      }
      left.writePos = right.writePos = (pos + n) & left.mask;
      i += n;
    }
    left.lowCutState = lowCutState[0], right.lowCutState = lowCutState[1];
    left.toneState = toneState[0], right.toneState = toneState[1];
    return frames;
  }
};

}  // namespace echo
