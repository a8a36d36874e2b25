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

// The sines of a chunk's last `tail` frames (1 to 3, the frames after the
// last group of four: a short block, or a block's last) of Rows rows, all
// rows' side by side in lanes (lane t Rows + r row r's frame t, zeros in the
// lanes left over), so they are a few vectors, not one sine at a time.
// argument(r, t) is row r's argument of tail frame t, store(r, t, sine)
// takes its sine. Each has the bits of crmath::sin. Only where
// kFourLaneSines.
template <int32_t Rows, class Argument, class Store>
[[gnu::always_inline]] inline void tailSines(int32_t tail, Argument argument, Store store) {
  static_assert(Rows == 2 || Rows == 4, "a tail's frames fill whole lanes");
  constexpr int32_t kLanes = 4 * Rows;
  alignas(16) float x[kLanes];
  alignas(16) float y[kLanes];
#pragma GCC unroll 4
  for (int32_t t = 0; t < 4; ++t) {
#pragma GCC unroll 4
    for (int32_t r = 0; r < Rows; ++r) x[t * Rows + r] = t < tail ? argument(r, t) : 0.0f;
  }
  const int32_t used = tail * Rows;
  for (int32_t j = 0; j < used; j += 4) crmath::sin4(x + j, y + j);
#pragma GCC unroll 3
  for (int32_t t = 0; t < 3; ++t) {
#pragma GCC unroll 4
    for (int32_t r = 0; r < Rows; ++r) {
      if (t < tail) store(r, t, y[t * Rows + r]);
    }
  }
}

// The argument of the sine of a phase, turns, as sineArguments makes it.
[[gnu::always_inline]] inline float sineArgument(float phase, float offset) {
  return kTwoPi * wrapPhase(phase + offset);
}

// Frames whole .. whole + tail - 1 of a channel's sines from its row of
// tailSines.
[[gnu::always_inline]] inline void takeTail(const float (&row)[4], int32_t whole, int32_t tail,
                                            float* sines) {
#pragma GCC unroll 3
  for (int32_t t = 0; t < 3; ++t) {
    if (t < tail) sines[whole + t] = row[t];
  }
}

// The modulation of one chunk: the sines of the read positions of the
// modulated models, per channel (their arguments first, from sineArguments,
// then the sines, from sinesOf; with four-lane sines those of the frames
// after the last group of four first, all channels' at once, tailSines);
// the shifter's windows.
template <class M, bool Constant>
void modulationPass(VoiceMotion (&motion)[2], LocalOf<M> (&own)[2], ChunkOf<M>& cc) {
  constexpr Modulation modulation = M::kTraits.modulation;
  const int32_t frames = cc.frames;
  float arguments[kChunkFrames];
  // The frames whose sines come four at a time; the rest, `tail`, from
  // tailSines.
  const int32_t whole = kFourLaneSines ? frames & ~3 : frames;
  const int32_t tail = frames - whole;
  // A constant chunk's controls (its entry 0).
  const Quad delay0 = quadOf(cc.delaySamples[0]);
  if constexpr (modulation == Modulation::kWobble) {
    float tails[2][4];
    if (kFourLaneSines && tail != 0) {
      tailSines<2>(
          tail,
          [&](int32_t r, int32_t t) __attribute__((always_inline)) {
            return sineArgument(cc.phases[whole + t][0], channelOffset<M>(r));
          },
          [&](int32_t r, int32_t t, float sine) __attribute__((always_inline)) {
            tails[r][t] = sine;
          });
    }
    for (int32_t ch = 0; ch < 2; ++ch) {
      float sines[kChunkFrames];
      sineArguments<0>(cc.phases, channelOffset<M>(ch), whole, arguments);
      sinesOf<false>(arguments, whole, sines);
      if (kFourLaneSines && tail != 0) takeTail(tails[ch], whole, tail, sines);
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
    // Rows 0 and 1 the left channel's two sines, 2 and 3 the right's.
    float tails[4][4];
    if (kFourLaneSines && tail != 0) {
      tailSines<4>(
          tail,
          [&](int32_t r, int32_t t) __attribute__((always_inline)) {
            return sineArgument(cc.phases[whole + t][1 + r % 2], channelOffset<M>(r / 2));
          },
          [&](int32_t r, int32_t t, float sine) __attribute__((always_inline)) {
            tails[r][t] = sine;
          });
    }
    for (int32_t ch = 0; ch < 2; ++ch) {
      const float offset = channelOffset<M>(ch);
      const float* const noise = M::noiseOf(cc.part, ch);
      float argumentsC[kChunkFrames], sinesB[kChunkFrames], sinesC[kChunkFrames];
      sineArguments<1>(cc.phases, offset, whole, arguments);
      sineArguments<2>(cc.phases, offset, whole, argumentsC);
      sinesOf<false>(arguments, whole, sinesB);
      sinesOf<false>(argumentsC, whole, sinesC);
      if (kFourLaneSines && tail != 0) {
        takeTail(tails[2 * ch], whole, tail, sinesB);
        takeTail(tails[2 * ch + 1], whole, tail, sinesC);
      }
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
    float tails[2][4];
    if (kFourLaneSines && tail != 0) {
      tailSines<2>(
          tail,
          [&](int32_t r, int32_t t) __attribute__((always_inline)) {
            return sineArgument(phases[r][whole + t], channelOffset<M>(r));
          },
          [&](int32_t r, int32_t t, float sine) __attribute__((always_inline)) {
            tails[r][t] = sine;
          });
    }
    for (int32_t ch = 0; ch < 2; ++ch) {
      float sines[kChunkFrames];
      sineArguments(phases[ch], channelOffset<M>(ch), whole, arguments);
      sinesOf<false>(arguments, whole, sines);
      if (kFourLaneSines && tail != 0) takeTail(tails[ch], whole, tail, sines);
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
  (void)tail;
}

}  // namespace
}  // namespace echo
