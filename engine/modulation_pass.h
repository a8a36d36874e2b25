// The modulation pass of a chunk, by the model's Modulation: the sines of the
// read positions (the shared oscillators or the voices' own) and the model's
// readPosition, or the shifter's windows (the model's modulate).
// Included by dispatch.cpp alone, in an unnamed namespace: each pass is
// specialised for its one caller there, as one translation unit's own
// functions.
// [audio thread]
#pragma once

#include <cstdint>

#include "engine/block.h"
#include "engine/dsp.h"

namespace echo {
namespace {

// Frames 0 .. frames - 1 of a chunk, out[i] = position(i): at constant
// controls four frames at a time, with quad(i), the lanes' form of the
// same operations, for frames i .. i + 3.
template <bool Constant, class Scalar, class Lanes>
[[gnu::always_inline]] inline void positionsOf(int32_t frames, float* out, Scalar position,
                                               Lanes quad) {
  int32_t i = 0;
  if constexpr (Constant) {
    for (; i + 4 <= frames; i += 4) storeQuad(out + i, quad(i));
  }
  for (; i < frames; ++i) out[i] = position(i);
}

// The phase offset of a channel's modulation, turns: the right channel's
// leads the left's by the model's kRightLeadTurns.
template <class M>
[[gnu::always_inline]] inline float channelOffset(int32_t channel) {
  return channel == 0 ? 0.0f : M::kRightLeadTurns;
}

// The swing of the read position at frame entry k, samples (the model's
// swingSamples of its shape).
template <class M>
[[gnu::always_inline]] inline float swingAt(const ChunkOf<M>& cc, int32_t k) {
  return M::swingSamples(cc.shapes[cc.shapeIndex[k]]);
}

// The modulation of one chunk: the sines of the read positions of the
// modulated models, per channel (their arguments first, from sineArguments,
// then the sines, from sinesOf); the shifter's windows.
template <class M, bool Constant>
void modulationPass(VoiceMotion (&motion)[2], LocalOf<M> (&own)[2], ChunkOf<M>& cc) {
  constexpr Modulation modulation = M::kTraits.modulation;
  const int32_t frames = cc.frames;
  float arguments[kChunkFrames];
  // A constant chunk's controls (its entry 0).
  const Quad delay0 = quadOf(cc.delaySamples[0]);
  if constexpr (modulation == Modulation::kWobble) {
    for (int32_t ch = 0; ch < 2; ++ch) {
      float sines[kChunkFrames];
      sineArguments<0>(cc.phases, channelOffset<M>(ch), frames, arguments);
      sinesOf<false>(arguments, frames, sines);
      positionsOf<Constant>(
          frames, cc.modulation[ch],
          [&](int32_t i) __attribute__((always_inline)) {
            return M::readPosition(cc.delaySamples[controlIndex<Constant>(i)], sines[i]);
          },
          [&](int32_t i) __attribute__((always_inline)) {
            return M::readPosition(delay0, loadQuad(sines + i));
          });
    }
  } else if constexpr (modulation == Modulation::kWowAndFlutter) {
    // The voice's noise as it was on entry to the frame.
    const Quad depth0 = quadOf(swingAt<M>(cc, 0));
    for (int32_t ch = 0; ch < 2; ++ch) {
      const float offset = channelOffset<M>(ch);
      const float* const noise = M::noiseOf(cc.part, ch);
      float argumentsC[kChunkFrames], sinesB[kChunkFrames], sinesC[kChunkFrames];
      sineArguments<1>(cc.phases, offset, frames, arguments);
      sineArguments<2>(cc.phases, offset, frames, argumentsC);
      sinesOf<false>(arguments, frames, sinesB);
      sinesOf<false>(argumentsC, frames, sinesC);
      positionsOf<Constant>(
          frames, cc.modulation[ch],
          [&](int32_t i) __attribute__((always_inline)) {
            const int32_t k = controlIndex<Constant>(i);
            return M::readPosition(cc.delaySamples[k], swingAt<M>(cc, k), sinesB[i], sinesC[i],
                                   noise[i]);
          },
          [&](int32_t i) __attribute__((always_inline)) {
            return M::readPosition(delay0, depth0, loadQuad(sinesB + i), loadQuad(sinesC + i),
                                   loadQuad(noise + i));
          });
    }
  } else if constexpr (modulation == Modulation::kOwnOscillator) {
    // Each voice's oscillator first moves on, then the position uses it: at
    // constant controls both voices' in the lanes of one vector.
    float phases[2][kChunkFrames];
    const Quad depth0 = quadOf(swingAt<M>(cc, 0));
    const float step = M::oscillatorStep(cc.shapes[cc.shapeIndex[0]]);
    Quad phase = {motion[0].modPhase, motion[1].modPhase, 0.0f, 0.0f};
    if (Constant && phasesInTurn(phase, quadOf(step))) {
      for (int32_t i = 0; i < frames; ++i) {
        phase = advancePhases(phase, quadOf(step));
        phases[0][i] = phase[0];
        phases[1][i] = phase[1];
      }
      motion[0].modPhase = phase[0];
      motion[1].modPhase = phase[1];
    } else {
      for (int32_t ch = 0; ch < 2; ++ch) {
        float p = motion[ch].modPhase;
        for (int32_t i = 0; i < frames; ++i) {
          const int32_t k = controlIndex<Constant>(i);
          p = wrapPhase(p + M::oscillatorStep(cc.shapes[cc.shapeIndex[k]]));
          phases[ch][i] = p;
        }
        motion[ch].modPhase = p;
      }
    }
    for (int32_t ch = 0; ch < 2; ++ch) {
      float sines[kChunkFrames];
      sineArguments(phases[ch], channelOffset<M>(ch), frames, arguments);
      sinesOf<false>(arguments, frames, sines);
      positionsOf<Constant>(
          frames, cc.modulation[ch],
          [&](int32_t i) __attribute__((always_inline)) {
            const int32_t k = controlIndex<Constant>(i);
            return M::readPosition(cc.delaySamples[k], swingAt<M>(cc, k), sines[i]);
          },
          [&](int32_t i) __attribute__((always_inline)) {
            return M::readPosition(delay0, depth0, loadQuad(sines + i));
          });
    }
  } else if constexpr (modulation == Modulation::kShifterWindow) {
    M::template modulate<Constant>(own, cc);
  } else {
    static_assert(modulation == Modulation::kNone, "every modulation has its branch");
  }
  (void)motion;
  (void)own;
  (void)frames;
  (void)arguments;
  (void)delay0;
}

}  // namespace
}  // namespace echo
