// The short block: a block of a few frames at settled controls, rendered
// frame by frame through every stage in one function, on the effect's state
// itself (its hot part in locals), without the chunk's tables and passes.
// The chunked machinery spreads its set-up over up to 64 frames; a block of
// one to a few frames would pay all of it for one or two samples.
//
// Every sample is the one the chunked path gives: the same operations in
// the same order per frame. The block's controls are those of a constant
// chunk (the smoothers' targets, the cached shape); the shared oscillators,
// the voices' own ones and the flutter noise move on as the control and
// modulation passes move them, and each sine has the bits of crmath::sin
// (sin4's lanes have them too); the read of each frame is the one the read
// stage makes in sample order (the chunk's reads run ahead read the same
// slots), then the model's feedback, the write, the post stage and the mix.
// Included by dispatch.cpp alone (through render_model.h), in an unnamed
// namespace.
// [audio thread]
#pragma once

#include <cmath>
#include <cstdint>
#include <new>
#include <type_traits>

#include "engine/block.h"
#include "engine/control_pass.h"
#include "engine/input.h"
#include "engine/marshal.h"
#include "engine/modulation_pass.h"
#include "engine/orvel9.h"
#include "engine/render.h"
#include "engine/voice_pass.h"

namespace echo {
namespace {

// The longest block the short path takes, frames, of any model (the size
// of its tables), and of model M: as long as it costs less than the chunks
// on every build. Per block on 64-bit and 32-bit Arm, short path against
// chunks: "Digital" at 8 frames 1073 / 1267 and 1464 / 1581, "Tape Echo"
// 2358 / 2414 and 3416 / 3590; "Dual Delay" at 6 frames 1116 / 1264 and
// 1556 / 1602, at 8 1328 / 1204 and 1884 / 1521; "Reverse" at 4 frames
// 719 / 1106 and 1005 / 1486, at 8 1065 / 1324 and 1550 / 1752 (from one
// second into the noise to two; how much a frame of it costs depends on
// where its segments stand); "Pitch Echo" at 8 frames 1211 / 1691 and
// 1732 / 2224. (A frame of the coupled voices through their per-frame hook
// costs more than through their runs.)
constexpr int32_t kShortBlockFrames = 8;
template <class M>
inline constexpr int32_t kShortBlockFramesOf = M::kTraits.voice == VoiceKind::kCoupled ? 6 : 8;

// The shifter's windows of a short block (LineRead::kAtDelayAndShifterInput):
// each voice's taps of each frame.
template <class M>
struct ShortWindows {
  typename M::Taps taps[2][kShortBlockFrames];
};
template <class M>
using ShortWindowsOf =
    std::conditional_t<M::kTraits.read == LineRead::kAtDelayAndShifterInput, ShortWindows<M>,
                       NoState>;

// True when the block goes the short way: at most kShortBlockFrames frames,
// all five smoothers settled (the chunk would be constant: each on its
// target, to the bit, so the block leaves them as they are), the caches
// made for this model at this rate, the shape at tweak and tweez (a model
// without a shape has nothing to make) and the equal-power law's crossfade
// at the mix, and a delay-line voice's lines or a segment voice's segments
// in step (the segments started: rendering keeps them so while the memory
// stands).
template <class M>
[[gnu::always_inline]] inline bool shortBlockFits(const Orvel9& e, int32_t frames) {
  static_assert(kShortBlockFramesOf<M> <= kShortBlockFrames, "the tables hold a short block");
  if (frames > kShortBlockFramesOf<M>) return false;
  const bool settled = sameBits(e.delayCurrent, e.delayTarget) &&
                       sameBits(e.feedbackCurrent, e.feedbackTarget) &&
                       sameBits(e.mixCurrent, e.mixTarget) &&
                       sameBits(e.tweakCurrent, e.tweakTarget) &&
                       sameBits(e.tweezCurrent, e.tweezTarget);
  const Derived& d = e.derived;
  bool shaped = true;
  if constexpr (!std::is_empty_v<typename M::Shape>) {
    shaped = d.block.tweak.matches(e.tweakTarget) && d.block.tweez.matches(e.tweezTarget);
  }
  if constexpr (M::kTraits.mix == MixLaw::kEqualPower) {
    shaped = shaped && d.block.crossfadeMix.matches(e.mixTarget);
  }
  bool inStep = true;
  if constexpr (M::kTraits.voice == VoiceKind::kDelayLine) {
    const EchoVoice& left = e.voices[0];
    const EchoVoice& right = e.voices[1];
    inStep = left.writePos == right.writePos && left.delayMask == right.delayMask &&
             left.maxDelay == right.maxDelay;
  } else if constexpr (M::kTraits.voice == VoiceKind::kSegments) {
    const EchoVoice& left = e.voices[0];
    const EchoVoice& right = e.voices[1];
    inStep = M::segmentsInStep(left.of<M>(), right.of<M>(), left.maxDelay, right.maxDelay) &&
             left.of<M>().segment >= 1;
  }
  return settled && d.blockModel == kModelNumber<M> && d.blockRate.matches(e.blockSampleRate) &&
         shaped && inStep;
}

// The delay of a short block, samples: its target (the block's controls are
// settled), limited to the line.
[[gnu::always_inline]] inline float shortDelayOf(const Orvel9& e) {
  return limitDelay(e.delayTarget, delayLimitOf(e));
}

// What the short blocks of model M read ready while Derived::shortBlockReady
// stands, made by the block that sets it (shortBlockFits holds): the read
// positions at the delay or at the heads, limited to the line and split, and
// the post stage's controls at the targets and the rate. The flag stands
// only while the targets, the shape, the rate, the model and the memory do.
template <class M>
[[gnu::always_inline]] inline void keepForShortBlocks(Orvel9& e) {
  constexpr LineRead read = M::kTraits.read;
  Derived& d = e.derived;
  if constexpr (M::kTraits.voice == VoiceKind::kDelayLine && read != LineRead::kModulated) {
    const float delay = shortDelayOf(e);
    const float maxRead = static_cast<float>(e.voices[0].maxDelay);
    if constexpr (read == LineRead::kHeads) {
      const typename M::Shape& shape =
          *std::launder(reinterpret_cast<const typename M::Shape*>(d.blockShape));
      float heads[3] = {};
      const int32_t count = M::headPositions(delay, shape, heads);
      for (int32_t h = 0; h < count; ++h) {
        d.shortSplits[h] = splitPosition(limitPosition(heads[h], 1.0f, maxRead));
      }
      d.shortSplitCount = count;
    } else {
      d.shortSplits[0] = splitPosition(limitPosition(delay, 1.0f, maxRead));
      d.shortSplitCount = 1;
    }
  }
  if constexpr (followsInput(M::kTraits)) {
    using Controls = typename M::PostControls;
    static_assert(sizeof(Controls) <= sizeof(d.shortPostControls) &&
                      alignof(Controls) <= 8 &&
                      std::is_trivially_copyable_v<Controls>,
                  "the post stage's controls fit their store");
    const Controls controls = M::postControls(e.tweakTarget, e.tweezTarget, e.blockSampleRate);
    ::new (static_cast<void*>(d.shortPostControls)) Controls(controls);
  }
}

// The read positions of the block's frames, per channel, for the models of
// controlsReadPosition: the shared oscillators' or the voice's own sines and
// the flutter noise, into the model's readPosition. `phases` holds the
// shared oscillators after each frame.
template <class M>
[[gnu::always_inline]] inline void shortPositions(Orvel9& e, LocalOf<M> (&own)[2],
                                                  const typename M::Shape& shape, float delay,
                                                  const Quad* phases,
                                                  int32_t frames,
                                                  float (&position)[2][kShortBlockFrames]) {
  constexpr Modulation modulation = M::kTraits.modulation;
  // Frame by frame, the frame's sines side by side in the lanes of one
  // register (the left channel's, then the right's), each argument 2 pi
  // wrapPhase(phase + offset) as sineArgument makes it: every phase here is
  // within 0 .. 1 or a NaN (wrapPhase's results, and the oscillators' lanes
  // within a turn), so phase + offset lies below 2, where wrapPhase is the
  // one subtraction at 1 or none (a NaN position is limited to the same
  // read either way).
  if constexpr (modulation == Modulation::kWowAndFlutter) {
    const Quad offset{0.0f, 0.0f, channelOffset<M>(1), channelOffset<M>(1)};
    const float depth = M::swingSamples(shape);
    for (int32_t t = 0; t < frames; ++t) {
      // The left channel's two sines (the wow's oscillators b and c), then
      // the right's.
      const Quad turn = Quad{phases[t][1], phases[t][2], phases[t][1], phases[t][2]} + offset;
      const Quad y = crmath::sin4(Quad(kTwoPi) * select(turn >= Quad(1.0f), turn - 1.0f, turn));
#pragma GCC unroll 2
      for (int32_t ch = 0; ch < 2; ++ch) {
        const float noise = M::noiseFrame(own[ch]);
        position[ch][t] = M::readPosition(delay, depth, y[2 * ch], y[2 * ch + 1], noise);
      }
    }
  } else {
    const Pair offset{channelOffset<M>(0), channelOffset<M>(1)};
    float p0 = e.voices[0].modPhase, p1 = e.voices[1].modPhase;
    float step = 0.0f, depth = 0.0f;
    if constexpr (modulation == Modulation::kOwnOscillator) {
      step = M::oscillatorStep(shape);
      depth = M::swingSamples(shape);
    }
    for (int32_t t = 0; t < frames; ++t) {
      Pair turn;
      if constexpr (modulation == Modulation::kOwnOscillator) {
        p0 = wrapPhase(p0 + step);
        p1 = wrapPhase(p1 + step);
        turn = Pair(p0, p1) + offset;
      } else {
        static_assert(modulation == Modulation::kWobble, "every modulated read has its sines");
        turn = Pair(phases[t][0]) + offset;
      }
      const Pair y = crmath::sin2(Pair(kTwoPi) * select(turn >= Pair(1.0f), turn - 1.0f, turn));
      Pair at;
      if constexpr (modulation == Modulation::kOwnOscillator) {
        at = M::readPosition(Pair(delay), Pair(depth), y);
      } else {
        at = M::readPosition(Pair(delay), y);
      }
      position[0][t] = at[0];
      position[1][t] = at[1];
    }
    if constexpr (modulation == Modulation::kOwnOscillator) {
      e.voices[0].modPhase = p0;
      e.voices[1].modPhase = p1;
    }
    (void)step;
    (void)depth;
  }
}

// The shifter's windows of the block's frames while it runs: each voice's
// window phase moves on and gives the taps, the weights' cosines all side by
// side in lanes (each with the bits of crmath::cos).
template <class M>
[[gnu::always_inline]] inline void shortWindows(LocalOf<M> (&own)[2],
                                                const typename M::Shape& shape, int32_t frames,
                                                ShortWindows<M>& w) {
  // Frame t's arguments at 4 t: the left voice's two taps, then the right's.
  alignas(16) float x[4 * kShortBlockFrames];
  alignas(16) float y[4 * kShortBlockFrames];
  for (int32_t t = 0; t < frames; ++t) {
#pragma GCC unroll 2
    for (int32_t ch = 0; ch < 2; ++ch) {
      M::windowFrame(own[ch], shape, w.taps[ch][t], x[4 * t + 2 * ch], x[4 * t + 2 * ch + 1]);
    }
  }
  const int32_t used = 4 * frames;
  if constexpr (kFourLaneSines) {
    for (int32_t j = 0; j < used; j += 4) crmath::cos4(x + j, y + j);
  } else {
    for (int32_t j = 0; j < used; ++j) y[j] = crmath::cos(x[j]);
  }
  for (int32_t t = 0; t < frames; ++t) {
#pragma GCC unroll 2
    for (int32_t ch = 0; ch < 2; ++ch) {
      M::tapWeights(y[4 * t + 2 * ch], y[4 * t + 2 * ch + 1], w.taps[ch][t]);
    }
  }
}

// The delay-line voices of a short block, frame by frame: the read stage
// (at the delay, at the heads, or at the modulated positions), the model's
// feedback and the write of both lines at one write position (in step), the
// post stage's gain. Their hot state in locals: the stores into the lines
// could otherwise alias it.
template <class M>
struct ShortDelayLines {
  static constexpr LineRead kRead = M::kTraits.read;
  float* lineL;
  float* lineR;
  int32_t mask;
  float maxRead;
  int32_t writePos;
  PairState filters;
  LanesOf<M> lanes;
  static constexpr bool kShifter = kRead == LineRead::kAtDelayAndShifterInput;
  // The read at one position (the delay), or the heads' reads, split ready
  // (keepForShortBlocks), and their count; the shifter's input, where it
  // runs.
  SplitPosition at;
  const SplitPosition* heads;
  int32_t reads;
  SplitPosition shifterInput;
  bool shifting;
  PostTypeOf<M> post;
  MemberOr<declared::PostControls, M, NoState> postControls;

  ShortDelayLines(Orvel9& e, LocalOf<M> (&own)[2], const typename M::Shape& shape, float delay) {
    const EchoVoice& left = e.voices[0];
    const EchoVoice& right = e.voices[1];
    lineL = e.voices[0].delayLine.data();
    lineR = e.voices[1].delayLine.data();
    mask = left.delayMask;
    maxRead = static_cast<float>(left.maxDelay);
    writePos = left.writePos;
    filters.lowCutCoef = pairOf(left.lowCutCoef, right.lowCutCoef);
    filters.lowCutState = pairOf(left.lowCutState, right.lowCutState);
    filters.toneCoef = pairOf(left.toneCoef, right.toneCoef);
    filters.toneState = pairOf(left.toneState, right.toneState);
    lanes = lanesOf<M>(own[0], own[1]);
    const Derived& d = e.derived;
    reads = 1;
    heads = d.shortSplits;
    at = {};
    if constexpr (kRead == LineRead::kHeads) {
      reads = d.shortSplitCount;
    } else if constexpr (kRead == LineRead::kAtDelay || kShifter) {
      at = d.shortSplits[0];
    }
    shifting = false;
    shifterInput = {};
    if constexpr (kShifter) {
      shifting = M::shifts(shape);
      if (shifting) {
        shifterInput =
            splitPosition(limitPosition(M::shifterInputPosition(delay, shape), 1.0f, maxRead));
      }
    }
    if constexpr (followsInput(M::kTraits)) {
      post = e.postOf<M>();
      postControls = *std::launder(
          reinterpret_cast<const typename M::PostControls*>(d.shortPostControls));
    }
    (void)shape;
    (void)delay;
  }

  [[gnu::always_inline]] float readSplit(const float* line, const SplitPosition& at) const {
    const RingSlots slots = ringSlots(mask, writePos, at.whole);
    return interpolate(at.fraction, line[slots.newer], line[slots.older]);
  }

  // Both lines' reads at one split position, side by side (each lane the
  // operations of readSplit).
  [[gnu::always_inline]] Pair readPair(const SplitPosition& at) const {
    const RingSlots slots = ringSlots(mask, writePos, at.whole);
    return interpolate(Pair(at.fraction), Pair::loadTwo(lineL + slots.newer, lineR + slots.newer),
                       Pair::loadTwo(lineL + slots.older, lineR + slots.older));
  }

  // Frame i's wet pair from its input pair x.
  [[gnu::always_inline]] Pair frame(Pair x, int32_t i, float feedback,
                                    const typename M::Shape& shape,
                                    const float (&position)[2][kShortBlockFrames],
                                    const ShortWindowsOf<M>& windows, LocalOf<M> (&own)[2],
                                    float follower) {
    FeedPairOf<M> more{};
    float readL, readR;
    Pair read;
    if constexpr (kRead == LineRead::kHeads) {
      read = Pair(0.0f);
#pragma GCC unroll 3
      for (int32_t h = 0; h < reads; ++h) read = read + readPair(heads[h]);
    } else if constexpr (kRead == LineRead::kAtDelay) {
      read = readPair(at);
    } else if constexpr (kShifter) {
      readL = readSplit(lineL, at);
      readR = readSplit(lineR, at);
      if (shifting) {
        const float inputL = readSplit(lineL, shifterInput);
        const float inputR = readSplit(lineR, shifterInput);
        more = pairOf(M::shiftFrame(own[0], windows.taps[0][i], inputL),
                      M::shiftFrame(own[1], windows.taps[1][i], inputR));
      }
    } else {
      static_assert(kRead == LineRead::kModulated, "every read of the short path");
      readL = readDelay(lineL, mask, writePos, limitPosition(position[0][i], 1.0f, maxRead));
      readR = readDelay(lineR, mask, writePos, limitPosition(position[1][i], 1.0f, maxRead));
    }
    if constexpr (kRead == LineRead::kAtDelayAndShifterInput || kRead == LineRead::kModulated) {
      read = pairOf(readL, readR);
    }
    Pair written;
    Pair wet = writeStage<M>(filters, lanes, x, feedback, shape, read, more, written);
    (void)windows;
    (void)own;
    lineL[writePos] = written[0];
    lineR[writePos] = written[1];
    writePos = (writePos + 1) & mask;
    if constexpr (followsInput(M::kTraits)) wet = wet * M::postGain(post, postControls, follower);
    (void)follower;
    return wet;
  }

  void finish(Orvel9& e, LocalOf<M> (&own)[2]) {
    EchoVoice& left = e.voices[0];
    EchoVoice& right = e.voices[1];
    left.writePos = right.writePos = writePos;
    left.lowCutState = filters.lowCutState[0], right.lowCutState = filters.lowCutState[1];
    left.toneState = filters.toneState[0], right.toneState = filters.toneState[1];
    splitLanes<M>(lanes, own[0], own[1]);
    if constexpr (followsInput(M::kTraits)) e.postOf<M>() = post;
  }
};

// The segment voices of a short block, both channels in step, frame by
// frame in the lanes of a Pair (the model's pairFrame): their segment state
// and filters in locals, stored back once.
template <class M>
struct ShortSegments {
  const Orvel9& e;
  typename M::SegmentPair segments;
  Pair lowCutCoef, lowCutState, toneCoef, toneState;

  ShortSegments(Orvel9& effect, NoState (&)[2], const typename M::Shape& shape, float)
      : e(effect) {
    const EchoVoice& left = e.voices[0];
    const EchoVoice& right = e.voices[1];
    segments = M::segmentPair(left.of<M>(), right.of<M>(), shape);
    lowCutCoef = pairOf(left.lowCutCoef, right.lowCutCoef);
    lowCutState = pairOf(left.lowCutState, right.lowCutState);
    toneCoef = pairOf(left.toneCoef, right.toneCoef);
    toneState = pairOf(left.toneState, right.toneState);
  }

  // (The block's delay made again where a segment ends, not the argument:
  // holding that through the frames costs 11 instructions a block on 64-bit
  // Arm.)
  [[gnu::always_inline]] Pair frame(Pair x, float /*delay*/, float feedback, float /*tweak*/,
                                    float tweez, const typename M::Shape&, NoState (&)[2]) {
    const auto nextLength = [this] {
      const EchoVoice& left = e.voices[0];
      return M::segmentLength(left.maxDelay, left.of<M>().length, shortDelayOf(e));
    };
    return M::pairFrame(segments, lowCutState, toneState, lowCutCoef, toneCoef, x, feedback,
                        tweez, nextLength);
  }

  void finish(Orvel9& effect, NoState (&)[2]) {
    EchoVoice& left = effect.voices[0];
    EchoVoice& right = effect.voices[1];
    M::storeSegments(segments, left.of<M>(), right.of<M>());
    left.lowCutState = lowCutState[0], right.lowCutState = lowCutState[1];
    left.toneState = toneState[0], right.toneState = toneState[1];
  }
};

// The coupled voices (the model's stereoFrame) of a short block, frame by
// frame, on the voices' locals (marshal.h).
template <class M>
struct ShortOwnVoices {
  VoiceLocal voice[2];

  ShortOwnVoices(Orvel9& e, LocalOf<M> (&)[2], const typename M::Shape&, float) {
    voice[0] = localize<M>(e.voices[0]);
    voice[1] = localize<M>(e.voices[1]);
  }

  [[gnu::always_inline]] Pair frame(Pair x, float delay, float feedback, float tweak, float tweez,
                                    const typename M::Shape& shape, LocalOf<M> (&own)[2]) {
    static_assert(M::kTraits.voice == VoiceKind::kCoupled, "every voice kind of the short path");
    float wetL, wetR;
    M::stereoFrame(voice[0], voice[1], x[0], x[1], delay, feedback, tweak, tweez, wetL, wetR);
    (void)shape;
    (void)own;
    return pairOf(wetL, wetR);
  }

  void finish(Orvel9& e, LocalOf<M> (&own)[2]) {
    copyBack<M>(voice[0], VoiceMotion{}, own[0], e.voices[0]);
    copyBack<M>(voice[1], VoiceMotion{}, own[1], e.voices[1]);
  }
};

// The model's own hot state of a voice in a short block's locals: that of
// localizeOwn, but none for the segment voices (ShortSegments keeps theirs).
template <class M>
[[gnu::always_inline]] inline auto shortOwnOf(const EchoVoice& v) {
  if constexpr (M::kTraits.voice == VoiceKind::kSegments) {
    return NoState{};
  } else {
    return localizeOwn<M>(v);
  }
}

// One short block of model M (shortBlockFits holds).
template <class M>
[[gnu::always_inline]] inline void renderShortBlock(Orvel9& e, const BlockIo& io) {
  constexpr bool delayLines = M::kTraits.voice == VoiceKind::kDelayLine;
  const int32_t frames = io.numFrames;

  // The controls of a constant chunk: the targets, the delay limited. (A
  // shape without fields is the same whether or not its keys match.)
  const float delay = shortDelayOf(e);
  const float feedback = e.feedbackTarget;
  float dryGain = 1.0f;
  float wetScale = e.mixTarget * M::kWetGain;
  if constexpr (M::kTraits.mix == MixLaw::kEqualPower) {
    dryGain = e.derived.block.crossfadeDry;
    wetScale = e.derived.block.crossfadeWet * M::kWetGain;
  }
  const float levelGain = io.levelGain;
  const typename M::Shape shape =
      *std::launder(reinterpret_cast<const typename M::Shape*>(e.derived.blockShape));

  // The shared oscillators, each frame's step (made with the block rate,
  // setSharedSteps); their phases after each frame where the model reads
  // them. They move on in lanes where phasesInTurn holds: the steps below a
  // turn (known with the rate) and the phases within one.
  Oscillators lfo;
  lfo.phase = Quad{e.lfoPhaseA, e.lfoPhaseB, e.lfoPhaseC, 0.0f};
  lfo.step = Quad::load(e.derived.sharedSteps);
  lfo.lanes = e.derived.sharedStepsInTurn &&
              !anyLane(~((lfo.phase >= Quad(0.0f)) & (lfo.phase <= Quad(1.0f))));
  constexpr bool readsShared = M::kTraits.modulation == Modulation::kWobble ||
                               M::kTraits.modulation == Modulation::kWowAndFlutter;
  Quad phases[readsShared ? kShortBlockFrames : 1];
  for (int32_t i = 0; i < frames; ++i) {
    advance(lfo);
    if constexpr (readsShared) phases[i] = lfo.phase;
  }
  e.lfoPhaseA = lfo.phase[0], e.lfoPhaseB = lfo.phase[1], e.lfoPhaseC = lfo.phase[2];

  // (The segment voices keep their own state in their struct below.)
  constexpr bool segments = M::kTraits.voice == VoiceKind::kSegments;
  using Own = std::conditional_t<segments, NoState, LocalOf<M>>;
  Own own[2] = {shortOwnOf<M>(e.voices[0]), shortOwnOf<M>(e.voices[1])};
  float position[2][kShortBlockFrames];
  if constexpr (controlsReadPosition(M::kTraits)) {
    shortPositions<M>(e, own, shape, delay, phases, frames, position);
  }
  ShortWindowsOf<M> windows;
  if constexpr (M::kTraits.read == LineRead::kAtDelayAndShifterInput) {
    if (M::shifts(shape)) shortWindows<M>(own, shape, frames, windows);
  }
  (void)phases;
  (void)position;

  using OwnVoices = std::conditional_t<segments, ShortSegments<M>, ShortOwnVoices<M>>;
  using Voices = std::conditional_t<delayLines, ShortDelayLines<M>, OwnVoices>;
  Voices voices(e, own, shape, delay);
  float follower = e.envelope;
  const float* const inL = io.in0 ? io.in0 : kSilence;
  const float* const inR = io.in1 ? io.in1 : kSilence;
  float* const out0 = io.out0;
  float* const out1 = io.out1;
  for (int32_t i = 0; i < frames; ++i) {
    // The input as the engine takes it: as it stands where both samples are
    // ordinary (finite and within the bound); else the dry path's (a
    // non-finite sample as 0), bounded for the voices.
    float dryL = inL[i], dryR = inR[i];
    float xL = dryL, xR = dryR;
    float magnitudeL = std::fabs(xL), magnitudeR = std::fabs(xR);
    if (!(magnitudeL <= kInputLimit && magnitudeR <= kInputLimit)) {
      dryL = finiteOrZero(dryL), dryR = finiteOrZero(dryR);
      xL = boundInput(dryL), xR = boundInput(dryR);
      magnitudeL = std::fabs(xL), magnitudeR = std::fabs(xR);
    }
    follower = followInput(follower, magnitudeL, magnitudeR);

    Pair wet;
    if constexpr (delayLines) {
      wet = voices.frame(pairOf(xL, xR), i, feedback, shape, position, windows, own, follower);
    } else {
      wet = voices.frame(pairOf(xL, xR), delay, feedback, e.tweakTarget, e.tweezTarget, shape,
                         own);
    }

    // (A product commutes bit for bit: the mix pass's levelGain times the
    // sum. Only the equal-power law has a dry gain other than 1.)
    Pair dry = pairOf(dryL, dryR);
    if constexpr (M::kTraits.mix == MixLaw::kEqualPower) dry = dry * dryGain;
    const Pair out = finiteOrZero(fmaOf(wet, Pair(wetScale), dry) * levelGain);
    // With one output channel both results go to it, the right one last.
    if (out0) out0[i] = out[0];
    if (out1) out1[i] = out[1];
  }
  (void)dryGain;

  voices.finish(e, own);
  if constexpr (kHasLocal<M> && !segments) {
    static_cast<typename M::Local&>(e.voices[0].of<M>()) = own[0];
    static_cast<typename M::Local&>(e.voices[1].of<M>()) = own[1];
  }
  e.envelope = follower;
}

}  // namespace
}  // namespace echo
