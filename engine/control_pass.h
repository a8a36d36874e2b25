// The control pass of a chunk: the five smoothers, the shared oscillators,
// the flutter noise, the values the model derives from tweak and tweez, the
// mix law's gains, then the chunk's input (input.h).
// Included by dispatch.cpp alone, in an unnamed namespace: each pass is
// specialised for its one caller there, as one translation unit's own
// functions.
// [audio thread]
#pragma once

#include <cstdint>

#include "engine/block.h"
#include "engine/block_state.h"
#include "engine/dsp.h"
#include "engine/input.h"
#include "engine/render.h"

namespace echo {
namespace {

// The delay is at least kMinDelaySamples.
constexpr float kMinDelaySamples = 8.0f;

// The delay limited for the reads. The lower limit wins: at rates where
// maxDelay - 64 < 8 the delay is 8 and every read position is then limited to
// the line.
[[gnu::always_inline]] inline float limitDelay(float delaySamples, float limitSamples) {
  float D = delaySamples;
  if (!(D <= limitSamples)) D = limitSamples;
  if (!(D >= kMinDelaySamples)) D = kMinDelaySamples;
  return D;
}

// The three shared oscillators side by side in lanes 0 to 2 of a Quad (lane 3
// stays 0), moved on in lanes while advancePhases applies (steps below a
// turn); at rates below 6.3 Hz, where a step is a turn or more, one by one
// through wrapPhase itself.
struct Oscillators {
  Quad phase;
  Quad step;
  bool lanes;  // advancePhases applies
};

template <class M>
inline Oscillators oscillatorsOf(const BlockState<M>& s) {
  Oscillators o;
  o.phase = Quad{s.lfoA, s.lfoB, s.lfoC, 0.0f};
  o.step = Quad{s.incA, s.incB, s.incC, 0.0f};
  o.lanes = phasesInTurn(o.phase, o.step);
  return o;
}

[[gnu::always_inline]] inline void advance(Oscillators& o) {
  if (o.lanes) {
    o.phase = advancePhases(o.phase, o.step);
  } else {
    o.phase = Quad{wrapPhase(o.phase[0] + o.step[0]), wrapPhase(o.phase[1] + o.step[1]),
                   wrapPhase(o.phase[2] + o.step[2]), 0.0f};
  }
}

// The control pass of one chunk: smoothing, the shared oscillators, the
// flutter noise, the input follower of the models whose voices do not run
// it, and the values derived from the controls, into cc; then the chunk's
// input (takeInput). The running values live in locals for the chunk, since
// the stores into cc could otherwise alias them. The shapes and the
// crossfade's cosine and sine are computed only where tweak, tweez or mix
// moves; the per-sample sines follow in modulationPass. Each of these
// running values depends on nothing the others compute, so each moves on
// in a loop of its own.
//
// (Out of line, as the mix pass: inlined into renderModel, with each
// model's chunk a type of its own, GCC 12 spilled in the loops of both, and
// "Analog" took 87.7 instructions a frame on arm64, "Dual Delay" 69.0, 81.9
// and 64.9 out of line.)
template <class M>
[[gnu::noinline]] void controlPass(BlockStateOf<M>& s, const BlockIo& io, int32_t first,
                                   LocalOf<M> (&own)[2], ChunkOf<M>& cc) {
  constexpr Modulation modulation = M::kTraits.modulation;
  Smoother delay = s.delay, feedback = s.feedback, mix = s.mix, tweak = s.tweak, tweez = s.tweez;
  const int32_t frames = cc.frames;
  const float* const channels[2] = {io.in0, io.in1};
  const float* const inL = io.in0 ? io.in0 + first : kSilence;
  const float* const inR = io.in1 ? io.in1 + first : kSilence;
  bool ordinary[2];
  ordinaryRuns(inL, inR, frames, ordinary);
  if constexpr (!followsInVoicePass(M::kTraits)) {
    s.envelope = followChunk(s.envelope, inL, inR, ordinary[0] && ordinary[1], frames);
  }

  // The oscillators, and where the model keeps one the flutter noise,
  // in the model's loop over the frames (M::controlFrames).
  Oscillators lfo = oscillatorsOf(s);
  if constexpr (modulation == Modulation::kWowAndFlutter) {
    M::controlFrames(own, cc.part, frames, [&](int32_t i) __attribute__((always_inline)) {
      advance(lfo);
      storeQuad(cc.phases[i], lfo.phase);
    });
  } else {
    for (int32_t i = 0; i < frames; ++i) {
      advance(lfo);
      if constexpr (modulation == Modulation::kWobble) {
        storeQuad(cc.phases[i], lfo.phase);
      }
    }
  }
  s.lfoA = lfo.phase[0], s.lfoB = lfo.phase[1], s.lfoC = lfo.phase[2];

  // The controls of entry k, from the smoothed values; `shapes` counts the
  // entries of cc.shapes in use.
  int32_t shapes = 0;
  auto emit = [&](int32_t k) __attribute__((always_inline)) {
    cc.delaySamples[k] = limitDelay(delay.current, s.delayLimitSamples);
    cc.feedback[k] = feedback.current;
    cc.tweak[k] = tweak.current;
    cc.tweez[k] = tweez.current;
    const bool moved =
        !s.caches->tweak.matches(tweak.current) || !s.caches->tweez.matches(tweez.current);
    if (moved) {
      *s.shape = M::shape(tweak.current, tweez.current, s.sampleRate);
      s.caches->tweak.set(tweak.current);
      s.caches->tweez.set(tweez.current);
    }
    if (moved || shapes == 0) cc.shapes[shapes++] = *s.shape;
    cc.shapeIndex[k] = shapes - 1;
    float dryGain = 1.0f;
    float wetGain = mix.current;
    if constexpr (M::kTraits.mix == MixLaw::kEqualPower) {
      if (!s.caches->crossfadeMix.matches(mix.current)) {
        s.caches->crossfadeDry = crmath::cos(mix.current * kHalfPi);
        s.caches->crossfadeWet = crmath::sin(mix.current * kHalfPi);
        s.caches->crossfadeMix.set(mix.current);
      }
      dryGain = s.caches->crossfadeDry;
      wetGain = s.caches->crossfadeWet;
    }
    cc.dryGain[k] = dryGain;
    cc.wetScale[k] = wetGain * M::kWetGain;
  };

  // Once all five controls have reached their targets every step lands on
  // the target again: the chunk's controls are its first frame's.
  cc.constant =
      delay.settled() && feedback.settled() && mix.settled() && tweak.settled() && tweez.settled();
  if (cc.constant) {
    delay.current = delay.target, feedback.current = feedback.target;
    mix.current = mix.target, tweak.current = tweak.target, tweez.current = tweez.target;
    emit(0);
  } else {
    for (int32_t i = 0; i < frames; ++i) {
      delay.step();
      feedback.step();
      mix.step();
      tweak.step();
      tweez.step();
      emit(i);
    }
  }
  s.delay.current = delay.current, s.feedback.current = feedback.current;
  s.mix.current = mix.current, s.tweak.current = tweak.current, s.tweez.current = tweez.current;
  takeInput(channels, ordinary, first, cc);
}

}  // namespace
}  // namespace echo
