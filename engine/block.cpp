// The block machinery: a block of one model rendered in chunks of up to
// kChunkFrames frames, each in passes: the control pass (smoothers, shared
// oscillators, the flutter noise, the values the model derives from the
// controls, and the chunk's input), the modulation pass (the sines of the
// read positions, or the shifter's windows), the voice pass the model's
// traits choose (the delay-line voices of voice_pass.h, the coupled stereo
// voices, or the segment voices), and the mix pass (the post stage, then
// dry and wet at the output level). Each pass computes its values with the
// operations and in the order of a frame-by-frame loop; what the passes
// regroup is independent work, so every output sample is the same.
//
// The passes ask the models' traits (model.h) and call the models' hooks;
// they never test a model number. The dispatch and the corner table are
// made from the list of models (models.h).
// [audio thread]
#include "engine/block.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/dsp.h"
#include "engine/models.h"
#include "engine/orvel9.h"
#include "engine/render.h"
#include "engine/voice_pass.h"

namespace echo {

namespace {

// The delay's limits: at least kMinDelaySamples, and kDelayHeadroomSamples
// below the longest usable delay, so the modulated reads stay in the line.
constexpr float kMinDelaySamples = 8.0f;
constexpr int32_t kDelayHeadroomSamples = 64;

// The wet signal's gain at full mix.
constexpr float kWetScale = 1.2f;

// The shared oscillators, Hz.
constexpr float kWobbleHz = 0.35f;
constexpr float kWowHz = 0.55f;
constexpr float kFlutterHz = 6.3f;

// The engine-wide running state of one block, in locals: the smoothed
// controls, the shared oscillators, the followers, and the caches of what
// depends on settled controls alone.
struct BlockState {
  float sampleRate;
  float incA, incB, incC;   // oscillator steps, turns per sample
  float delayLimitSamples;  // voices[0].maxDelay - 64, the delay's upper limit
  float levelGain;

  Smoother delay;  // samples
  Smoother feedback;
  Smoother mix;
  Smoother tweak;
  Smoother tweez;
  float lfoA, lfoB, lfoC;
  float envelope;
  PostState post;

  BlockCaches caches;
};

BlockState localizeEngine(const Orvel9& e, float levelGain, int32_t model) {
  BlockState s;
  const float sr = e.blockSampleRate;
  s.sampleRate = sr;
  s.incA = kWobbleHz / sr;
  s.incB = kWowHz / sr;
  s.incC = kFlutterHz / sr;
  s.delayLimitSamples = static_cast<float>(e.voices[0].maxDelay - kDelayHeadroomSamples);
  s.levelGain = levelGain;
  s.delay = {e.delayCurrent, e.delayTarget, e.delaySmooth};
  s.feedback = {e.feedbackCurrent, e.feedbackTarget, e.feedbackSmooth};
  s.mix = {e.mixCurrent, e.mixTarget, e.mixSmooth};
  s.tweak = {e.tweakCurrent, e.tweakTarget, e.tweakSmooth};
  s.tweez = {e.tweezCurrent, e.tweezTarget, e.tweezSmooth};
  s.lfoA = e.lfoPhaseA, s.lfoB = e.lfoPhaseB, s.lfoC = e.lfoPhaseC;
  s.envelope = e.envelope;
  s.post = {e.duckLevel, e.swellGain};
  // The caches of the last block, where they were made for this model at
  // this rate.
  const Derived& d = e.derived;
  if (d.blockModel == model && d.blockRate.matches(sr)) s.caches = d.block;
  return s;
}

void copyBack(const BlockState& s, int32_t model, Orvel9& e) {
  e.derived.blockModel = model;
  e.derived.blockRate.set(s.sampleRate);
  e.derived.block = s.caches;
  e.delayCurrent = s.delay.current;
  e.feedbackCurrent = s.feedback.current;
  e.mixCurrent = s.mix.current;
  e.tweakCurrent = s.tweak.current;
  e.tweezCurrent = s.tweez.current;
  e.lfoPhaseA = s.lfoA;
  e.lfoPhaseB = s.lfoB;
  e.lfoPhaseC = s.lfoC;
  e.envelope = s.envelope;
  e.duckLevel = s.post.duckLevel;
  e.swellGain = s.post.swellGain;
}

// What a null input channel reads.
constexpr float kSilence[kChunkFrames] = {};

// The input of one chunk as the engine takes it: the dry path gets a sample
// as it is (a non-finite one as 0), the engine bounded as well, so no state
// can overflow. A chunk of ordinary samples (nearly every one) is both as it
// stands and is read where the host put it; otherwise the two versions are
// made in the chunk's stores. A null channel reads as silence. A host hands
// either the same buffer for input and output (processing in place) or
// separate ones: every pass reads a frame's input before the mix pass writes
// that frame's output. (Only buffers overlapping at an offset, which no host
// hands, could tell the chunked reads from frame-by-frame ones.) The control
// pass has already looked at every sample: `ordinary` says what it found.
void takeInput(const float* const (&channels)[2], const bool (&ordinary)[2], int32_t first,
               ChunkControls& cc) {
  for (int32_t ch = 0; ch < 2; ++ch) {
    if (!channels[ch]) {
      cc.input[ch] = cc.dry[ch] = kSilence;
      continue;
    }
    const float* const in = channels[ch] + first;
    if (ordinary[ch]) {
      cc.input[ch] = cc.dry[ch] = in;
      continue;
    }
    float* const x = cc.inputStore[ch];
    float* const dry = cc.dryStore[ch];
    for (int32_t i = 0; i < cc.frames; ++i) {
      dry[i] = finiteOrZero(in[i]);
      x[i] = boundInput(dry[i]);
    }
    cc.input[ch] = x;
    cc.dry[ch] = dry;
  }
}

// |x| of an input sample as the engine takes it (bounded, a non-finite one
// as 0), without making it first.
[[gnu::always_inline]] inline float inputMagnitude(float sample) {
  const float m = std::fabs(sample);
  if (m <= kInputLimit) return m;
  return std::isfinite(sample) ? kInputLimit : 0.0f;
}

// The delay limited for the reads. The lower limit wins: at rates where
// maxDelay - 64 < 8 the delay is 8 and every read position is then limited to
// the line.
[[gnu::always_inline]] inline float limitDelay(float delaySamples, float limitSamples) {
  float D = delaySamples;
  if (!(D <= limitSamples)) D = limitSamples;
  if (!(D >= kMinDelaySamples)) D = kMinDelaySamples;
  return D;
}

// True when every sample of the run is finite and within +-kInputLimit:
// then the engine takes the run as it stands. Four frames at a time, on the
// magnitudes' bits (a finite float's magnitude orders as its bits do; every
// NaN's bits lie above the infinity's, so a NaN fails as it fails the
// comparison).
inline bool ordinaryRun(const float* in, int32_t frames) {
  constexpr int32_t kMagnitude = 0x7fffffff;
  constexpr int32_t kLimitBits = 0x71800000;  // kInputLimit, 2^100
  static_assert(kInputLimit == 0x1p100f, "kLimitBits holds the bits of 2^100");
  int32_t i = 0;
  QuadInts all = quadOf(-1);
  for (; i + 4 <= frames; i += 4) {
    const QuadInts bits = bitsOf(loadQuad(in + i));
    all &= (bits & kMagnitude) <= kLimitBits;
  }
  bool ordinary = !anyLane(~all);
  for (; i < frames; ++i) ordinary &= std::fabs(in[i]) <= kInputLimit;
  return ordinary;
}

// The input follower over a chunk, for the models whose voices do not run
// it; the magnitudes as the engine takes the input.
inline float followChunk(float envelope, const float* inL, const float* inR, bool ordinary,
                         int32_t frames) {
  if (ordinary) {
    for (int32_t i = 0; i < frames; ++i) {
      envelope = followInput(envelope, std::fabs(inL[i]), std::fabs(inR[i]));
    }
  } else {
    for (int32_t i = 0; i < frames; ++i) {
      envelope = followInput(envelope, inputMagnitude(inL[i]), inputMagnitude(inR[i]));
    }
  }
  return envelope;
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

inline Oscillators oscillatorsOf(const BlockState& s) {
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
// in a loop of its own. Out of line, as the modulation pass: a call per
// chunk costs nothing per frame, and inlined into the block (which GCC did
// for some models and not others, by its size estimates) its loops shared
// the registers and the constant pools of the block's: "Tape Echo" 331.8
// instructions per frame on 32-bit Arm inlined, 325.6 out of line, "Tube
// Echo" 281.1 and 275.3 there, and 166.8 and 160.1 on 64-bit Arm (GCC 12.2).
template <class M>
[[gnu::noinline]] void controlPass(BlockState& s, const BlockIo& io, int32_t first,
                                   VoiceMotion (&motion)[2], ChunkControls& cc) {
  constexpr Modulation modulation = M::kTraits.modulation;
  Smoother delay = s.delay, feedback = s.feedback, mix = s.mix, tweak = s.tweak, tweez = s.tweez;
  const int32_t frames = cc.frames;
  const float* const channels[2] = {io.in0, io.in1};
  const float* const inL = io.in0 ? io.in0 + first : kSilence;
  const float* const inR = io.in1 ? io.in1 + first : kSilence;
  const bool ordinary[2] = {ordinaryRun(inL, frames), ordinaryRun(inR, frames)};
  if constexpr (!followsInVoicePass(M::kTraits)) {
    s.envelope = followChunk(s.envelope, inL, inR, ordinary[0] && ordinary[1], frames);
  }

  // The oscillators, and the flutter noise, whose chain from frame to frame
  // would keep a loop of its own waiting, beside them. Both voices'
  // generators start alike and draw alike: while their states are the
  // same, the left one's sequence serves both.
  Oscillators lfo = oscillatorsOf(s);
  if constexpr (modulation == Modulation::kWowAndFlutter) {
    VoiceMotion noiseL = motion[0], noiseR = motion[1];
    const bool noiseInStep =
        noiseL.noiseSeed == noiseR.noiseSeed && sameBits(noiseL.noiseLevel, noiseR.noiseLevel);
    cc.noiseSource[0] = 0;
    cc.noiseSource[1] = noiseInStep ? 0 : 1;
    for (int32_t i = 0; i < frames; ++i) {
      advance(lfo);
      storeQuad(cc.phases[i], lfo.phase);
      cc.noise[0][i] = noiseL.noiseLevel;
      M::advanceNoise(noiseL);
      if (!noiseInStep) {
        cc.noise[1][i] = noiseR.noiseLevel;
        M::advanceNoise(noiseR);
      }
    }
    if (noiseInStep) noiseR = noiseL;
    motion[0].noiseSeed = noiseL.noiseSeed, motion[0].noiseLevel = noiseL.noiseLevel;
    motion[1].noiseSeed = noiseR.noiseSeed, motion[1].noiseLevel = noiseR.noiseLevel;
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
        !s.caches.tweak.matches(tweak.current) || !s.caches.tweez.matches(tweez.current);
    if (moved) {
      s.caches.shape = M::shape(tweak.current, tweez.current, s.sampleRate);
      s.caches.tweak.set(tweak.current);
      s.caches.tweez.set(tweez.current);
    }
    if (moved || shapes == 0) cc.shapes[shapes++] = s.caches.shape;
    cc.shapeIndex[k] = shapes - 1;
    float dryGain = 1.0f;
    float wetGain = mix.current;
    if constexpr (M::kTraits.mix == MixLaw::kEqualPower) {
      if (!s.caches.crossfadeMix.matches(mix.current)) {
        s.caches.crossfadeDry = crmath::cos(mix.current * kHalfPi);
        s.caches.crossfadeWet = crmath::sin(mix.current * kHalfPi);
        s.caches.crossfadeMix.set(mix.current);
      }
      dryGain = s.caches.crossfadeDry;
      wetGain = s.caches.crossfadeWet;
    }
    cc.dryGain[k] = dryGain;
    cc.wetScale[k] = wetGain * kWetScale;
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

// The modulation of one chunk: the sines of the read positions of the
// modulated models, per channel (their arguments first, from sineArguments,
// then the sines, from sinesOf); the shifter's windows. Out of line, as the
// control pass.
template <class M, bool Constant>
[[gnu::noinline]] void modulationPass(const VoiceLocal (&voice)[2], VoiceMotion (&motion)[2],
                                      ChunkControls& cc) {
  constexpr Modulation modulation = M::kTraits.modulation;
  const int32_t frames = cc.frames;
  float arguments[kChunkFrames];
  // A constant chunk's controls (its entry 0).
  const Quad delay0 = quadOf(cc.delaySamples[0]);
  const Quad depth0 = quadOf(cc.shapes[cc.shapeIndex[0]].modDepthSamples);
  if constexpr (modulation == Modulation::kWobble) {
    for (int32_t ch = 0; ch < 2; ++ch) {
      float sines[kChunkFrames];
      sineArguments<0>(cc.phases, channelOffset(ch), frames, arguments);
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
    for (int32_t ch = 0; ch < 2; ++ch) {
      const float offset = channelOffset(ch);
      const float* const noise = cc.noise[cc.noiseSource[ch]];
      float argumentsC[kChunkFrames], sinesB[kChunkFrames], sinesC[kChunkFrames];
      sineArguments<1>(cc.phases, offset, frames, arguments);
      sineArguments<2>(cc.phases, offset, frames, argumentsC);
      sinesOf<false>(arguments, frames, sinesB);
      sinesOf<false>(argumentsC, frames, sinesC);
      positionsOf<Constant>(
          frames, cc.modulation[ch],
          [&](int32_t i) __attribute__((always_inline)) {
            const int32_t k = controlIndex<Constant>(i);
            return M::readPosition(cc.delaySamples[k], cc.shapes[cc.shapeIndex[k]].modDepthSamples,
                                   sinesB[i], sinesC[i], noise[i]);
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
    const float step = cc.shapes[cc.shapeIndex[0]].phaseStep;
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
          p = wrapPhase(p + cc.shapes[cc.shapeIndex[k]].phaseStep);
          phases[ch][i] = p;
        }
        motion[ch].modPhase = p;
      }
    }
    for (int32_t ch = 0; ch < 2; ++ch) {
      float sines[kChunkFrames];
      sineArguments(phases[ch], channelOffset(ch), frames, arguments);
      sinesOf<false>(arguments, frames, sines);
      positionsOf<Constant>(
          frames, cc.modulation[ch],
          [&](int32_t i) __attribute__((always_inline)) {
            const int32_t k = controlIndex<Constant>(i);
            return M::readPosition(cc.delaySamples[k], cc.shapes[cc.shapeIndex[k]].modDepthSamples,
                                   sines[i]);
          },
          [&](int32_t i) __attribute__((always_inline)) {
            return M::readPosition(delay0, depth0, loadQuad(sines + i));
          });
    }
  } else if constexpr (modulation == Modulation::kShifterWindow) {
    M::template modulate<Constant>(voice, motion, cc);
  } else {
    static_assert(modulation == Modulation::kNone, "every modulation has its branch");
  }
  (void)voice;
  (void)motion;
  (void)frames;
  (void)arguments;
  (void)delay0;
  (void)depth0;
}

// The coupled voices: both channels meet in every sample, so both run in
// one loop. A constant chunk goes through the model's runs (stereoRuns),
// which regroup the frames' independent work; the frames they leave, if
// any, follow one by one.
template <class M, bool Constant>
void stereoPass(VoiceLocal (&voice)[2], const ChunkControls& cc, float (&wet)[2][kChunkFrames]) {
  VoiceLocal left = voice[0];
  VoiceLocal right = voice[1];
  int32_t first = 0;
  if constexpr (Constant) first = M::stereoRuns(left, right, cc, wet);
  for (int32_t i = first; i < cc.frames; ++i) {
    const int32_t k = controlIndex<Constant>(i);
    M::stereoFrame(left, right, cc.input[0][i], cc.input[1][i], cc.delaySamples[k], cc.feedback[k],
                   cc.tweak[k], cc.tweez[k], wet[0][i], wet[1][i]);
  }
  voice[0] = left;
  voice[1] = right;
}

// The segment voice of one channel for one chunk, from frame `first` on.
// (Out of line, as one function per channel and chunk.)
template <class M, bool Constant>
[[gnu::noinline]] void segmentChannel(VoiceLocal& voice, ReverseLocal& reverse, int32_t channel,
                                      const ChunkControls& cc, int32_t first, float* wet) {
  VoiceLocal v = voice;
  ReverseLocal r = reverse;
  const int32_t fadeSamples = cc.shapes[0].fadeSamples;  // depends on the rate alone
  for (int32_t i = first; i < cc.frames; ++i) {
    const int32_t k = controlIndex<Constant>(i);
    wet[i] = M::segmentSample(v, r, cc.input[channel][i], cc.delaySamples[k], cc.feedback[k],
                              cc.tweez[k], fadeSamples);
  }
  voice = v;
  reverse = r;
}

// The segment voices of one chunk. A constant chunk goes through the
// model's runs of both channels (segmentRuns); the frames they leave, if
// any, follow one channel after the other.
template <class M, bool Constant>
void segmentPass(VoiceLocal (&voice)[2], ReverseLocal (&reverse)[2], const ChunkControls& cc,
                 float (&wet)[2][kChunkFrames]) {
  int32_t first = 0;
  if constexpr (Constant) first = M::segmentRuns(voice, reverse, cc, wet);
  if (first < cc.frames) {
    segmentChannel<M, Constant>(voice[0], reverse[0], 0, cc, first, wet[0]);
    segmentChannel<M, Constant>(voice[1], reverse[1], 1, cc, first, wet[1]);
  }
}

// The mix pass of one chunk: the post stage, then dry plus wet at the output
// level. The post stage's gains come first, frame by frame (each depends on
// the one before); then the mix four frames at a time, each lane doing the
// frame's operations of the scalar loop after it. A group's inputs are all
// read before its outputs are written, and frame i's output is written only
// after frame i's input was read, as frame by frame.
// The wet samples are in `wet`, or with Paired in `pairs`, both channels
// side by side.
template <class M, bool Constant, bool Paired>
void mixPass(BlockState& s, const BlockIo& io, int32_t first, const ChunkControls& cc,
             const float (&wet)[2][kChunkFrames], const float (&pairs)[kChunkFrames][2]) {
  constexpr bool post = M::kTraits.post != PostStage::kNone;
  constexpr bool equalPower = M::kTraits.mix == MixLaw::kEqualPower;
  const float levelGain = s.levelGain;
  float* const out0 = io.out0 ? io.out0 + first : nullptr;
  float* const out1 = io.out1 ? io.out1 + first : nullptr;
  float gain[kChunkFrames];
  if constexpr (post) {
    PostState postState = s.post;
    if constexpr (Constant) {
      const auto controls = M::postControls(s.caches, cc.tweak[0], cc.tweez[0], s.sampleRate);
      for (int32_t i = 0; i < cc.frames; ++i) {
        gain[i] = M::postGain(postState, controls, cc.envelope[i]);
      }
    } else {
      for (int32_t i = 0; i < cc.frames; ++i) {
        const auto controls = M::postControls(s.caches, cc.tweak[i], cc.tweez[i], s.sampleRate);
        gain[i] = M::postGain(postState, controls, cc.envelope[i]);
      }
    }
    s.post = postState;
  }
  // The chunk's controls in locals: the stores into the outputs could
  // otherwise alias them.
  const int32_t frames = cc.frames;
  const float* const dry0 = cc.dry[0];
  const float* const dry1 = cc.dry[1];
  const Quad level = quadOf(levelGain);
  const Quad wetScale0 = quadOf(cc.wetScale[0]);
  const Quad dryGain0 = quadOf(cc.dryGain[0]);
  int32_t i = 0;
  for (; i + 4 <= frames; i += 4) {
    const Quad wetScale = Constant ? wetScale0 : loadQuad(cc.wetScale + i);
    Quad wetL, wetR;
    if constexpr (Paired) {
      loadDeinterleaved(pairs + i, wetL, wetR);
    } else {
      wetL = loadQuad(wet[0] + i);
      wetR = loadQuad(wet[1] + i);
    }
    if constexpr (post) {
      const Quad g = loadQuad(gain + i);
      wetL = productOf(wetL, g);
      wetR = productOf(wetR, g);
    }
    Quad dryL = loadQuad(dry0 + i);
    Quad dryR = loadQuad(dry1 + i);
    if constexpr (equalPower) {
      const Quad dryGain = Constant ? dryGain0 : loadQuad(cc.dryGain + i);
      dryL = productOf(dryL, dryGain);
      dryR = productOf(dryR, dryGain);
    }
    const Quad outL = finiteOrZero(productOf(level, fmaOf(wetL, wetScale, dryL)));
    const Quad outR = finiteOrZero(productOf(level, fmaOf(wetR, wetScale, dryR)));
    if (out0) storeQuad(out0 + i, outL);
    if (out1) storeQuad(out1 + i, outR);
  }
  for (; i < frames; ++i) {
    const int32_t k = controlIndex<Constant>(i);
    float wetL = Paired ? pairs[i][0] : wet[0][i];
    float wetR = Paired ? pairs[i][1] : wet[1][i];
    if constexpr (post) {
      wetL *= gain[i];
      wetR *= gain[i];
    }
    const float wetScale = cc.wetScale[k];
    // (Only the equal-power law has a dry gain other than 1.)
    const float dryGain = equalPower ? cc.dryGain[k] : 1.0f;
    float outL = levelGain * std::fma(wetL, wetScale, dry0[i] * dryGain);
    float outR = levelGain * std::fma(wetR, wetScale, dry1[i] * dryGain);
    if (!std::isfinite(outL)) outL = 0.0f;
    if (!std::isfinite(outR)) outR = 0.0f;
    // With one output channel both results go to it, the right one last.
    if (out0) out0[i] = outL;
    if (out1) out1[i] = outR;
  }
}

// The passes after the control pass, with the controls of a constant chunk
// as loop invariants or not.
template <class M, bool Constant>
void renderChunk(BlockState& s, VoiceLocal (&voice)[2], VoiceMotion (&motion)[2],
                 ReverseLocal (&reverse)[2], const BlockIo& io, int32_t first, ChunkControls& cc,
                 float (&wet)[2][kChunkFrames], float (&wetPairs)[kChunkFrames][2]) {
  modulationPass<M, Constant>(voice, motion, cc);
  if constexpr (M::kTraits.voice == VoiceKind::kCoupled) {
    stereoPass<M, Constant>(voice, cc, wet);
  } else if constexpr (M::kTraits.voice == VoiceKind::kSegments) {
    segmentPass<M, Constant>(voice, reverse, cc, wet);
  } else {
    voicePass<M, Constant>(voice, cc, wetPairs, s.envelope, cc.envelope);
  }
  constexpr bool paired = M::kTraits.voice == VoiceKind::kDelayLine;
  mixPass<M, Constant, paired>(s, io, first, cc, wet, wetPairs);
}

// One block of one model. Localize, loop, copy back: the engine's and the
// voices' hot state live in locals for the block; each chunk runs the
// control (with the input), modulation, voice and mix passes in turn.
template <class M>
void renderModel(Orvel9& e, const BlockIo& io) {
  constexpr int32_t model = kModelNumber<M>;
  BlockState s = localizeEngine(e, io.levelGain, model);
  VoiceLocal voice[2] = {localize(e.voices[0]), localize(e.voices[1])};
  VoiceMotion motion[2] = {localizeMotion(e.voices[0]), localizeMotion(e.voices[1])};
  ReverseLocal reverse[2] = {localizeReverse(e.voices[0]), localizeReverse(e.voices[1])};
  ChunkControls cc;
  cc.pitchSource[0] = 0;
  cc.pitchSource[1] = 1;
  // The wet samples of a chunk: per channel, or both channels side by side
  // (from the delay-line voices, whose write stage makes a frame's pair).
  float wet[2][kChunkFrames];
  float wetPairs[kChunkFrames][2];

  for (int32_t first = 0; first < io.numFrames; first += kChunkFrames) {
    const int32_t left = io.numFrames - first;
    cc.frames = left < kChunkFrames ? left : kChunkFrames;
    controlPass<M>(s, io, first, motion, cc);
    if (cc.constant) {
      renderChunk<M, true>(s, voice, motion, reverse, io, first, cc, wet, wetPairs);
    } else {
      renderChunk<M, false>(s, voice, motion, reverse, io, first, cc, wet, wetPairs);
    }
  }

  copyBack(s, model, e);
  copyBack(voice[0], motion[0], reverse[0], e.voices[0]);
  copyBack(voice[1], motion[1], reverse[1], e.voices[1]);
}

using Renderer = void (*)(Orvel9&, const BlockIo&);
using CornerLaw = Corners (*)(float, float);

template <class... Ms>
constexpr std::array<Renderer, sizeof...(Ms)> renderersOf(ModelList<Ms...>) {
  return {&renderModel<Ms>...};
}
template <class... Ms>
constexpr std::array<CornerLaw, sizeof...(Ms)> cornerLawsOf(ModelList<Ms...>) {
  return {&Ms::corners...};
}

// One entry per model, by number.
constexpr std::array<Renderer, kModelCount> kRenderers = renderersOf(Models{});
constexpr std::array<CornerLaw, kModelCount> kCornerLaws = cornerLawsOf(Models{});

}  // namespace

void renderBlock(Orvel9& e, const BlockIo& io, int32_t model) {
  kRenderers[static_cast<size_t>(model)](e, io);
}

Corners modelCorners(int32_t model, float k, float z) {
  return kCornerLaws[static_cast<size_t>(model)](k, z);
}

}  // namespace echo
