// Localize, loop, copy back: the effect's running state (Orvel9 and its two
// EchoVoice) copied into the locals a block of the passes works on
// (BlockState, VoiceLocal, VoiceMotion, ReverseLocal), and stored back once
// after the block. The only part of the block machinery that knows the
// effect's fields.
// [audio thread]
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "engine/block.h"
#include "engine/block_state.h"
#include "engine/models.h"
#include "engine/orvel9.h"

namespace echo {

// The delay stays kDelayHeadroomSamples below the longest usable delay, so
// the modulated reads stay in the line.
constexpr int32_t kDelayHeadroomSamples = 64;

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

// Which of the voices' hot state a model's block works on, besides the delay
// line and the filters: each part is copied out and back only for the
// models that use it; the others' goes untouched (and the locals' copies of
// it hold zeros).
template <class M>
inline constexpr bool kUsesLoRes = std::is_same_v<M, LoRes>;
template <class M>
inline constexpr bool kUsesShifter = M::kTraits.modulation == Modulation::kShifterWindow;
template <class M>
inline constexpr bool kUsesOwnOscillator = M::kTraits.modulation == Modulation::kOwnOscillator;
template <class M>
inline constexpr bool kUsesNoise = M::kTraits.modulation == Modulation::kWowAndFlutter;
template <class M>
inline constexpr bool kUsesSegments = M::kTraits.voice == VoiceKind::kSegments;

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
  if constexpr (kUsesLoRes<M>) {
    const LoRes::Voice& loRes = v.of<LoRes>();
    l.loResHeld = loRes.held;
    l.loResCounter = loRes.counter;
  } else {
    l.loResHeld = l.loResCounter = 0.0f;
  }
  if constexpr (kUsesShifter<M>) {
    PitchEcho::Voice& pitch = v.of<PitchEcho>();
    l.pitchLine = pitch.line.data();
    l.pitchMask = pitch.mask;
    l.maxPitchTap = static_cast<float>(pitch.maxTap);
    l.pitchWritePos = pitch.writePos;
  } else {
    l.pitchLine = nullptr;
    l.pitchMask = 0;
    l.maxPitchTap = 0.0f;
    l.pitchWritePos = 0;
  }
  return l;
}

template <class M>
inline VoiceMotion localizeMotion(const EchoVoice& v) {
  VoiceMotion m = {0.0f, 0.0f, 0u, 0.0f};
  if constexpr (kUsesOwnOscillator<M>) m.modPhase = v.modPhase;
  if constexpr (kUsesNoise<M>) {
    const TapeEcho::Voice& tape = v.of<TapeEcho>();
    m.noiseLevel = tape.noiseLevel;
    m.noiseSeed = tape.noiseSeed;
  }
  if constexpr (kUsesShifter<M>) m.pitchPhase = v.of<PitchEcho>().phase;
  return m;
}

template <class M>
inline ReverseLocal localizeReverse(EchoVoice& v) {
  ReverseLocal r = {{nullptr, nullptr}, 0, 0, 0, 0, 0};
  if constexpr (kUsesSegments<M>) {
    Reverse::Voice& reverse = v.of<Reverse>();
    r.buffer[0] = reverse.buffers[0].data();
    r.buffer[1] = reverse.buffers[1].data();
    r.length = static_cast<int32_t>(reverse.buffers[0].size());
    r.active = reverse.active;
    r.writePos = reverse.writePos;
    r.segment = reverse.segment;
    r.playLength = reverse.playLength;
  }
  return r;
}

template <class M>
inline void copyBack(const VoiceLocal& l, const VoiceMotion& m, const ReverseLocal& r,
                     EchoVoice& v) {
  v.writePos = l.writePos;
  v.toneState = l.toneState;
  v.lowCutState = l.lowCutState;
  if constexpr (kUsesLoRes<M>) {
    LoRes::Voice& loRes = v.of<LoRes>();
    loRes.held = l.loResHeld;
    loRes.counter = l.loResCounter;
  }
  if constexpr (kUsesShifter<M>) {
    PitchEcho::Voice& pitch = v.of<PitchEcho>();
    pitch.writePos = l.pitchWritePos;
    pitch.phase = m.pitchPhase;
  }
  if constexpr (kUsesOwnOscillator<M>) v.modPhase = m.modPhase;
  if constexpr (kUsesNoise<M>) {
    TapeEcho::Voice& tape = v.of<TapeEcho>();
    tape.noiseLevel = m.noiseLevel;
    tape.noiseSeed = m.noiseSeed;
  }
  if constexpr (kUsesSegments<M>) {
    Reverse::Voice& reverse = v.of<Reverse>();
    reverse.active = r.active;
    reverse.writePos = r.writePos;
    reverse.segment = r.segment;
    reverse.playLength = r.playLength;
  }
}

template <class M>
inline BlockStateOf<M> localizeEngine(Orvel9& e, float levelGain, int32_t model) {
  BlockStateOf<M> s;
  const float sr = e.blockSampleRate;
  s.sampleRate = sr;
  s.incA = kSharedRates.wobbleHz / sr;
  s.incB = kSharedRates.wowHz / sr;
  s.incC = kSharedRates.flutterHz / sr;
  s.delayLimitSamples = static_cast<float>(e.voices[0].maxDelay - kDelayHeadroomSamples);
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
