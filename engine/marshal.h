// Localize, loop, copy back: the effect's running state (Orvel9 and its two
// EchoVoice) copied into the locals a block of the passes works on
// (BlockState, VoiceLocal, and each voice's M::Local where the model keeps
// one), and stored back once after the block. The only part of the block
// machinery that knows the effect's fields.
// [audio thread]
#pragma once

#include <cstdint>
#include <cstring>
#include <new>

#include "engine/block.h"
#include "engine/block_state.h"
#include "engine/models.h"
#include "engine/orvel9.h"

namespace echo {

// The delay stays kDelayHeadroomSamples below the longest usable delay, so
// the modulated reads stay in the line.
constexpr int32_t kDelayHeadroomSamples = 64;

// The longest delay the reads may take, samples.
inline float delayLimitOf(const Orvel9& e) {
  return static_cast<float>(e.voices[0].maxDelay - kDelayHeadroomSamples);
}

// The rates of the three shared oscillators, Hz, as the models that read
// them declare: the wobble of a Modulation::kWobble model (kWobbleHz), the
// wow and flutter of a Modulation::kWowAndFlutter one (kWowHz, kFlutterHz).
// They run under every model, so after a change of model each stands where
// it would have.
struct SharedRates {
  float wobbleHz, wowHz, flutterHz;
};
template <class M>
constexpr SharedRates sharedRatesOf() {
  if constexpr (M::kTraits.modulation == Modulation::kWobble) {
    return {M::kWobbleHz, 0.0f, 0.0f};
  } else if constexpr (M::kTraits.modulation == Modulation::kWowAndFlutter) {
    return {0.0f, M::kWowHz, M::kFlutterHz};
  } else {
    return {0.0f, 0.0f, 0.0f};
  }
}
// Of the list: each rate that of the models that declare it, which must
// agree (0 where none does).
template <class... Ms>
constexpr SharedRates sharedRatesOf(ModelList<Ms...>) {
  SharedRates rates = {0.0f, 0.0f, 0.0f};
  bool agree = true;
  auto take = [&](float& rate, float declared) {
    if (declared == 0.0f) return;
    agree = agree && (rate == 0.0f || rate == declared);
    rate = declared;
  };
  ((take(rates.wobbleHz, sharedRatesOf<Ms>().wobbleHz),
    take(rates.wowHz, sharedRatesOf<Ms>().wowHz),
    take(rates.flutterHz, sharedRatesOf<Ms>().flutterHz)),
   ...);
  return agree ? rates : SharedRates{-1.0f, -1.0f, -1.0f};
}
constexpr SharedRates kSharedRates = sharedRatesOf(Models{});
static_assert(kSharedRates.wobbleHz >= 0.0f,
              "the models that read a shared oscillator declare the same rate for it");

// A voice's shared hot state (VoiceLocal, VoiceMotion) for one block. The
// own oscillator's phase is copied out and back only for the models that run
// it; the others' locals hold 0 there.
template <class M>
inline VoiceMotion localizeMotion(const EchoVoice& v) {
  constexpr bool ownOscillator = M::kTraits.modulation == Modulation::kOwnOscillator;
  return VoiceMotion{ownOscillator ? v.modPhase : 0.0f};
}

template <class M>
inline VoiceLocal localize(EchoVoice& v) {
  VoiceLocal l;
  l.line = v.delayLine.data();
  l.mask = v.delayMask;
  l.maxDelaySamples = v.maxDelay;
  l.writePos = v.writePos;
  l.maxReadPosition = static_cast<float>(v.maxDelay);
  l.toneCoef = v.toneCoef;
  l.toneState = v.toneState;
  l.lowCutCoef = v.lowCutCoef;
  l.lowCutState = v.lowCutState;
  return l;
}

// The model's own hot state of a voice (M::Local, the part of M::Voice a
// block works on): one struct's copy out, and one back in copyBack.
template <class M>
inline LocalOf<M> localizeOwn(const EchoVoice& v) {
  if constexpr (kHasLocal<M>) {
    return v.of<M>();
  } else {
    return NoState{};
  }
}

template <class M>
inline void copyBack(const VoiceLocal& l, const VoiceMotion& m, const LocalOf<M>& own,
                     EchoVoice& v) {
  v.writePos = l.writePos;
  v.toneState = l.toneState;
  v.lowCutState = l.lowCutState;
  if constexpr (M::kTraits.modulation == Modulation::kOwnOscillator) v.modPhase = m.modPhase;
  if constexpr (kHasLocal<M>) static_cast<typename M::Local&>(v.of<M>()) = own;
}

// The shared oscillators' steps at the block rate sr, into the effect's
// derived values, where the short block and the chunks (localizeEngine)
// take them: made wherever the block rate is set, so they always belong to
// it.
inline void setSharedSteps(Derived& d, float sr) {
  const Quad steps{kSharedRates.wobbleHz / sr, kSharedRates.wowHz / sr,
                   kSharedRates.flutterHz / sr, 0.0f};
  store(d.sharedSteps, steps);
  d.sharedStepsInTurn = phasesInTurn(Quad(0.0f), steps);
}

template <class M>
inline BlockStateOf<M> localizeEngine(Orvel9& e, float levelGain, int32_t model) {
  BlockStateOf<M> s;
  const float sr = e.blockSampleRate;
  s.sampleRate = sr;
  s.incA = e.derived.sharedSteps[0];
  s.incB = e.derived.sharedSteps[1];
  s.incC = e.derived.sharedSteps[2];
  s.delayLimitSamples = delayLimitOf(e);
  s.levelGain = levelGain;
  s.delay = {e.delayCurrent, e.delayTarget, e.delaySmooth};
  s.feedback = {e.feedbackCurrent, e.feedbackTarget, e.feedbackSmooth};
  s.mix = {e.mixCurrent, e.mixTarget, e.mixSmooth};
  s.tweak = {e.tweakCurrent, e.tweakTarget, e.tweakSmooth};
  s.tweez = {e.tweezCurrent, e.tweezTarget, e.tweezSmooth};
  s.lfoA = e.lfoPhaseA, s.lfoB = e.lfoPhaseB, s.lfoC = e.lfoPhaseC;
  s.envelope = e.envelope;
  if constexpr (kHasPost<M>) s.post = std::get<typename M::Post>(e.posts);
  // The caches of the last block, where they were made for this model at
  // this rate; else they start afresh, for this model at this rate (the
  // shape's room then holds a shape of this model's type, to be made before
  // it is read, as the invalid keys say).
  Derived& d = e.derived;
  static_assert(alignof(typename M::Shape) <= alignof(Derived),
                "the shape's room is aligned for the model's shape");
  if (d.blockModel != model || !d.blockRate.matches(sr)) {
    d.block = BlockCaches{};
    ::new (static_cast<void*>(d.blockShape)) typename M::Shape;
    d.blockModel = model;
    d.blockRate.set(sr);
  }
  s.caches = &d.block;
  s.shape = std::launder(reinterpret_cast<typename M::Shape*>(d.blockShape));
  return s;
}

template <class M>
inline void copyBack(const BlockState<M>& s, int32_t /*model*/, Orvel9& e) {
  e.delayCurrent = s.delay.current;
  e.feedbackCurrent = s.feedback.current;
  e.mixCurrent = s.mix.current;
  e.tweakCurrent = s.tweak.current;
  e.tweezCurrent = s.tweez.current;
  e.lfoPhaseA = s.lfoA;
  e.lfoPhaseB = s.lfoB;
  e.lfoPhaseC = s.lfoC;
  e.envelope = s.envelope;
  if constexpr (kHasPost<M>) std::get<typename M::Post>(e.posts) = s.post;
}

}  // namespace echo
