// Block processing of the echo: the control mapping once per block, then the
// frames in chunks, each in passes: the input, the controls (smoothers, shared
// oscillators, "Tape Echo" noise, derived values), the modulation (the sines
// of the read positions), the voices (the two inline models "Dual Delay" and
// "Ping Pong", the voice kernel for every other model; the input follower
// runs with the voice kernel, or with the controls for the models without
// it), the post stages and the dry/wet mix. Each pass computes its values
// with the operations and in the order of a frame-by-frame loop; what the
// passes regroup is independent work, so every output sample is the same.
// [audio thread]
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/dsp.h"
#include "engine/orvel9.h"
#include "engine/voice.h"

namespace {

using namespace echo;

struct Corners {
  float toneHz;
  float lowCutHz;
};

// Tone and low-cut corners of each model, from the block's tweak k and
// tweez z (0..1). "Reverse" takes its tone from tweak, the others from tweez.
Corners cornerTable(int32_t model, float k, float z) {
  switch (model) {
    case kModelTubeEcho:
      return {std::fma(7000.0f, z, 1800.0f), 60.0f};
    case kModelTapeEcho:
      return {std::fma(-6500.0f, z, 9000.0f), std::fma(200.0f, z, 40.0f)};
    case kModelMultiHead:
      return {std::fma(-5500.0f, z, 9000.0f), 60.0f};
    case kModelSweepEcho:
      return {3500.0f, 80.0f};
    case kModelAnalog:
      return {std::fma(6500.0f, z, 1500.0f), 30.0f * exp2f(4.0f * k)};
    case kModelAnalogMod:
      return {4200.0f, 70.0f};
    case kModelLoRes:
      return {9000.0f, 40.0f};
    case kModelDigital:
      return {z > 0.0f ? 20000.0f * powf(0.1f, 1.0f - z) : 2000.0f, 20.0f * powf(40.0f, k)};
    case kModelDigitalMod:
      return {12000.0f, 40.0f};
    case kModelDualDelay:
      return {9000.0f, 50.0f};
    case kModelPingPong:
      return {std::fma(10500.0f, z, 1500.0f), 60.0f};
    case kModelPitchEcho:
      return {std::fma(9000.0f, z, 1800.0f), 60.0f};
    case kModelReverse:
      return {std::fma(10500.0f, k, 1500.0f), 60.0f};
    case kModelDucked:
      return {10000.0f, 50.0f};
    case kModelAutoVol:
      return {8000.0f, 50.0f};
    default:
      return {12000.0f, 30.0f};
  }
}

// The template argument for model numbers without a model of their own:
// plain voice path, no post stage.
constexpr int32_t kModelOther = kModelCount;

// "Dual Delay" tap ratios, as tuned (0.3333, not 1/3).
constexpr float kDualRatios[7] = {0.25f, 0.3333f, 0.5f, 0.6667f, 0.75f, 0.875f, 1.0f};

struct BlockIo {
  const float* in0;  // null reads as silence
  const float* in1;
  float* out0;  // null is not written
  float* out1;
  int32_t numFrames;
  float levelGain;
};

// The same bits (+0 and -0 differ): what was computed from one value holds
// for the other.
inline bool sameBits(float a, float b) {
  uint32_t x, y;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x == y;
}

// The engine-wide running state of one block, in locals: the smoothed
// controls, the shared oscillators, the followers, and the caches of what
// depends on settled controls alone.
struct BlockState {
  float sampleRate;
  float incA, incB, incC;  // oscillator steps, turns per sample
  float maxDelay;          // voices[0].maxDelay - 64, the delay's upper limit
  float levelGain;

  float delay, delayTarget, delaySmooth;
  float feedback, feedbackTarget, feedbackSmooth;
  float mix, mixTarget, mixSmooth;
  float tweak, tweakTarget, tweakSmooth;
  float tweez, tweezTarget, tweezSmooth;
  float lfoA, lfoB, lfoC;
  float envelope;
  float duckLevel;
  float swellGain;

  BlockCaches caches;
};

BlockState localizeEngine(const Orvel9& e, float levelGain, int32_t model) {
  BlockState s;
  const float sr = e.blockSampleRate;
  s.sampleRate = sr;
  s.incA = 0.35f / sr;
  s.incB = 0.55f / sr;
  s.incC = 6.3f / sr;
  s.maxDelay = static_cast<float>(e.voices[0].maxDelay - 64);
  s.levelGain = levelGain;
  s.delay = e.delayCurrent, s.delayTarget = e.delayTarget, s.delaySmooth = e.delaySmooth;
  s.feedback = e.feedbackCurrent, s.feedbackTarget = e.feedbackTarget;
  s.feedbackSmooth = e.feedbackSmooth;
  s.mix = e.mixCurrent, s.mixTarget = e.mixTarget, s.mixSmooth = e.mixSmooth;
  s.tweak = e.tweakCurrent, s.tweakTarget = e.tweakTarget, s.tweakSmooth = e.tweakSmooth;
  s.tweez = e.tweezCurrent, s.tweezTarget = e.tweezTarget, s.tweezSmooth = e.tweezSmooth;
  s.lfoA = e.lfoPhaseA, s.lfoB = e.lfoPhaseB, s.lfoC = e.lfoPhaseC;
  s.envelope = e.envelope;
  s.duckLevel = e.duckLevel;
  s.swellGain = e.swellGain;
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
  e.delayCurrent = s.delay;
  e.feedbackCurrent = s.feedback;
  e.mixCurrent = s.mix;
  e.tweakCurrent = s.tweak;
  e.tweezCurrent = s.tweez;
  e.lfoPhaseA = s.lfoA;
  e.lfoPhaseB = s.lfoB;
  e.lfoPhaseC = s.lfoC;
  e.envelope = s.envelope;
  e.duckLevel = s.duckLevel;
  e.swellGain = s.swellGain;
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
[[gnu::always_inline]] inline float limitDelay(float delay, float maxDelay) {
  float D = delay;
  if (!(D <= maxDelay)) D = maxDelay;
  if (!(D >= 8.0f)) D = 8.0f;
  return D;
}

// The control pass of one chunk: smoothing, the shared oscillators, the
// "Tape Echo" noise, the input follower of the models without a voice pass,
// and the values derived from the controls, into cc; then the chunk's input
// (takeInput). The running values live in locals for the chunk, since the
// stores into cc could otherwise alias them. The math library is called only
// where tweak, tweez or mix moves; the sines follow in modulationPass.
template <int32_t Model>
void controlPass(BlockState& s, const BlockIo& io, int32_t first, VoiceMotion (&motion)[2],
                 ChunkControls& cc) {
  float delay = s.delay, feedback = s.feedback, mix = s.mix, tweak = s.tweak, tweez = s.tweez;
  const float delayTarget = s.delayTarget, delaySmooth = s.delaySmooth;
  const float feedbackTarget = s.feedbackTarget, feedbackSmooth = s.feedbackSmooth;
  const float mixTarget = s.mixTarget, mixSmooth = s.mixSmooth;
  const float tweakTarget = s.tweakTarget, tweakSmooth = s.tweakSmooth;
  const float tweezTarget = s.tweezTarget, tweezSmooth = s.tweezSmooth;
  float lfoA = s.lfoA, lfoB = s.lfoB, lfoC = s.lfoC;
  const float incA = s.incA, incB = s.incB, incC = s.incC;
  float envelope = s.envelope;
  const int32_t frames = cc.frames;
  const float* const channels[2] = {io.in0, io.in1};
  const float* const inL = io.in0 ? io.in0 + first : kSilence;
  const float* const inR = io.in1 ? io.in1 + first : kSilence;
  bool ordinary[2] = {true, true};
  // "Tape Echo": the voices' noise, whose chain from frame to frame would
  // keep a loop of its own waiting, moves on here beside the oscillators.
  // Both voices' generators start alike and draw alike: while their states
  // are the same, the left one's sequence serves both.
  VoiceMotion noiseL = motion[0], noiseR = motion[1];
  bool noiseInStep = false;
  if constexpr (Model == kModelTapeEcho) {
    noiseInStep =
        noiseL.noiseSeed == noiseR.noiseSeed && sameBits(noiseL.noiseLevel, noiseR.noiseLevel);
    cc.noiseSource[0] = 0;
    cc.noiseSource[1] = noiseInStep ? 0 : 1;
  }

  // What every frame has: the oscillators move on and the follower tracks
  // the louder input channel. (Both helpers are inlined where they are
  // used, so the running values stay in registers.)
  auto advance = [&](int32_t i) __attribute__((always_inline)) {
    lfoA = wrapPhase(lfoA + incA);
    lfoB = wrapPhase(lfoB + incB);
    ordinary[0] &= std::fabs(inL[i]) <= kInputLimit;
    ordinary[1] &= std::fabs(inR[i]) <= kInputLimit;
    if constexpr (!followsInVoicePass(Model)) {
      envelope = followInput(envelope, inputMagnitude(inL[i]), inputMagnitude(inR[i]));
    }
    lfoC = wrapPhase(lfoC + incC);
    if constexpr (Model == kModelTubeEcho) cc.phaseA[i] = lfoA;
    if constexpr (Model == kModelTapeEcho) {
      cc.phaseB[i] = lfoB;
      cc.phaseC[i] = lfoC;
      cc.noise[0][i] = noiseL.noiseLevel;
      advanceNoise(noiseL);
      if (!noiseInStep) {
        cc.noise[1][i] = noiseR.noiseLevel;
        advanceNoise(noiseR);
      }
    }
  };
  // The controls of entry k, from the smoothed values; `shapes` counts the
  // entries of cc.shapes in use.
  int32_t shapes = 0;
  auto emit = [&](int32_t k) __attribute__((always_inline)) {
    cc.delay[k] = limitDelay(delay, s.maxDelay);
    cc.feedback[k] = feedback;
    cc.tweak[k] = tweak;
    cc.tweez[k] = tweez;
    const bool moved = !s.caches.tweak.matches(tweak) || !s.caches.tweez.matches(tweez);
    if (moved) {
      s.caches.shape = derive<Model>(tweak, tweez, s.sampleRate);
      s.caches.tweak.set(tweak);
      s.caches.tweez.set(tweez);
    }
    if (moved || shapes == 0) cc.shapes[shapes++] = s.caches.shape;
    cc.shapeIndex[k] = shapes - 1;
    float dryGain = 1.0f;
    float wetGain = mix;
    if constexpr (Model == kModelReverse) {
      // Equal-power crossfade of dry and wet.
      if (!s.caches.crossfadeMix.matches(mix)) {
        s.caches.crossfadeDry = cosf(mix * kHalfPi);
        s.caches.crossfadeWet = sinf(mix * kHalfPi);
        s.caches.crossfadeMix.set(mix);
      }
      dryGain = s.caches.crossfadeDry;
      wetGain = s.caches.crossfadeWet;
    }
    cc.dryGain[k] = dryGain;
    cc.wetScale[k] = wetGain * 1.2f;
  };

  // Once all five controls have reached their targets every step lands on
  // the target again: the chunk's controls are its first frame's.
  cc.constant = delay == delayTarget && feedback == feedbackTarget && mix == mixTarget &&
                tweak == tweakTarget && tweez == tweezTarget;
  if (cc.constant) {
    delay = delayTarget, feedback = feedbackTarget, mix = mixTarget;
    tweak = tweakTarget, tweez = tweezTarget;
    emit(0);
    for (int32_t i = 0; i < frames; ++i) advance(i);
  } else {
    for (int32_t i = 0; i < frames; ++i) {
      delay = smoothStep(delay, delayTarget, delaySmooth);
      feedback = smoothStep(feedback, feedbackTarget, feedbackSmooth);
      mix = smoothStep(mix, mixTarget, mixSmooth);
      tweak = smoothStep(tweak, tweakTarget, tweakSmooth);
      tweez = smoothStep(tweez, tweezTarget, tweezSmooth);
      advance(i);
      emit(i);
    }
  }
  s.delay = delay, s.feedback = feedback, s.mix = mix, s.tweak = tweak, s.tweez = tweez;
  s.lfoA = lfoA, s.lfoB = lfoB, s.lfoC = lfoC;
  s.envelope = envelope;
  if constexpr (Model == kModelTapeEcho) {
    if (noiseInStep) noiseR = noiseL;
    motion[0].noiseSeed = noiseL.noiseSeed, motion[0].noiseLevel = noiseL.noiseLevel;
    motion[1].noiseSeed = noiseR.noiseSeed, motion[1].noiseLevel = noiseR.noiseLevel;
  }
  takeInput(channels, ordinary, first, cc);
}

// The modulation of one chunk: the sines and cosines of the models that
// need them, per channel, in loops of their own that hold little else.
template <int32_t Model, bool Constant>
void modulationPass(const VoiceLocal (&voice)[2], VoiceMotion (&motion)[2], ChunkControls& cc) {
  const int32_t frames = cc.frames;
  // (The arguments of the sines come first, from sineArguments, so that the
  // loops of the calls hold little else.)
  float arguments[kChunkFrames];
  if constexpr (Model == kModelTubeEcho) {
    for (int32_t ch = 0; ch < 2; ++ch) {
      sineArguments(cc.phaseA, channelOffset(ch), frames, arguments);
      for (int32_t i = 0; i < frames; ++i) {
        cc.modulation[ch][i] =
            cc.delay[controlIndex<Constant>(i)] * std::fma(0.0006f, sinf(arguments[i]), 1.0f);
      }
    }
  } else if constexpr (Model == kModelTapeEcho) {
    // The wow, 3 S(B) + 0.35 S(C) from the shared oscillators, plus 0.4
    // times the voice's noise as it was on entry to the frame.
    for (int32_t ch = 0; ch < 2; ++ch) {
      const float offset = channelOffset(ch);
      const float* const noise = cc.noise[cc.noiseSource[ch]];
      float argumentsC[kChunkFrames];
      sineArguments(cc.phaseB, offset, frames, arguments);
      sineArguments(cc.phaseC, offset, frames, argumentsC);
      for (int32_t i = 0; i < frames; ++i) {
        const float wow = std::fma(0.35f, sinf(argumentsC[i]), 3.0f * sinf(arguments[i]));
        const int32_t k = controlIndex<Constant>(i);
        const float depth = cc.shapes[cc.shapeIndex[k]].modDepth;
        cc.modulation[ch][i] = std::fma(depth, std::fma(0.4f, noise[i], wow), cc.delay[k]);
      }
    }
    (void)motion;
  } else if constexpr (controlsReadPosition(Model)) {
    // The voice oscillator first moves on, then the position uses it.
    for (int32_t ch = 0; ch < 2; ++ch) {
      float phases[kChunkFrames];
      float phase = motion[ch].modPhase;
      for (int32_t i = 0; i < frames; ++i) {
        const int32_t k = controlIndex<Constant>(i);
        phase = wrapPhase(phase + cc.shapes[cc.shapeIndex[k]].phaseStep);
        phases[i] = phase;
      }
      motion[ch].modPhase = phase;
      sineArguments(phases, channelOffset(ch), frames, arguments);
      for (int32_t i = 0; i < frames; ++i) {
        const int32_t k = controlIndex<Constant>(i);
        cc.modulation[ch][i] =
            std::fma(cc.shapes[cc.shapeIndex[k]].modDepth, sinf(arguments[i]), cc.delay[k]);
      }
    }
  } else if constexpr (Model == kModelPitchEcho) {
    // While the interval is 0 the window stands still. Both voices start
    // from the same phase and step alike: when their phases are the same
    // now they stay so through the chunk, and the right voice uses the
    // left's windows (the same phase gives the same bits).
    const bool inStep = sameBits(motion[0].pitchPhase, motion[1].pitchPhase) &&
                        voice[0].pitchMaxSamples == voice[1].pitchMaxSamples;
    cc.pitchSource[0] = 0;
    cc.pitchSource[1] = inStep ? 0 : 1;
    for (int32_t ch = 0; ch < (inStep ? 1 : 2); ++ch) {
      float phase = motion[ch].pitchPhase;
      const float pitchMax = voice[ch].pitchMaxSamples;
      float argumentsB[kChunkFrames];
      for (int32_t i = 0; i < frames; ++i) {
        const int32_t k = controlIndex<Constant>(i);
        const ModelShape& shape = cc.shapes[cc.shapeIndex[k]];
        if (shape.semitones == 0) continue;
        phase = wrapPhase(phase + shape.phaseStep);
        pitchTapDepths(phase, shape.pitchWindow, pitchMax, cc.pitch[ch][i], arguments[i],
                       argumentsB[i]);
      }
      motion[ch].pitchPhase = phase;
      for (int32_t i = 0; i < frames; ++i) {
        if (cc.shapes[cc.shapeIndex[controlIndex<Constant>(i)]].semitones == 0) continue;
        pitchTapWeights(arguments[i], argumentsB[i], cc.pitch[ch][i]);
      }
    }
    if (inStep) motion[1].pitchPhase = motion[0].pitchPhase;
    // The shifter's input: the line half a window less deep than the echo.
    for (int32_t i = 0; i < frames; ++i) {
      const int32_t k = controlIndex<Constant>(i);
      float q = std::fma(-0.5f, cc.shapes[cc.shapeIndex[k]].pitchWindow, cc.delay[k]);
      if (q < 8.0f) q = 8.0f;
      cc.modulation[0][i] = cc.modulation[1][i] = q;
    }
  } else {
    (void)voice;
    (void)motion;
    (void)frames;
  }
}

// "Dual Delay" and "Ping Pong": both channels meet in every sample, so both
// run in one loop.
template <int32_t Model, bool Constant>
void stereoPass(VoiceLocal (&voice)[2], const ChunkControls& cc, float (&wet)[2][kChunkFrames]) {
  VoiceLocal left = voice[0];
  VoiceLocal right = voice[1];
  for (int32_t i = 0; i < cc.frames; ++i) {
    const int32_t k = controlIndex<Constant>(i);
    const float xL = cc.input[0][i];
    const float xR = cc.input[1][i];
    const float D = cc.delay[k];
    const float feedback = cc.feedback[k];
    const float tweak = cc.tweak[k];
    if constexpr (Model == kModelDualDelay) {
      const float tweez = cc.tweez[k];
      const float d1 = limitPosition(D, 1.0f, left.maxDelaySamples);
      int32_t ratioIndex = static_cast<int32_t>(7.0f * tweak);
      if (ratioIndex > 6) ratioIndex = 6;
      float d2 = D * kDualRatios[ratioIndex];
      if (d2 < 8.0f) d2 = 8.0f;
      d2 = limitPosition(d2, 1.0f, left.maxDelaySamples);
      const float t1 = readDelay(left.line, left.mask, left.writePos, d1);
      const float t2 = readDelay(left.line, left.mask, left.writePos, d2);
      const float s = bandFilter(left, (t1 + t2) * 0.5f);
      left.line[left.writePos] = std::fma(xL + xR, 0.5f, softClip(feedback * s));
      left.writePos = (left.writePos + 1) & left.mask;
      const float cross = 0.5f * tweez;
      const float direct = std::fma(-0.5f, tweez, 1.0f);
      wet[0][i] = std::fma(t2, cross, t1 * direct);
      wet[1][i] = std::fma(t1, cross, t2 * direct);
    } else {
      static_assert(Model == kModelPingPong, "the stereo pass runs Dual Delay and Ping Pong");
      const float rL = readDelay(left.line, left.mask, left.writePos,
                                 limitPosition(D, 1.0f, left.maxDelaySamples));
      const float rR = readDelay(right.line, right.mask, right.writePos,
                                 limitPosition(D, 1.0f, right.maxDelaySamples));
      const float sL = softClip(bandFilter(left, rL));
      const float sR = softClip(bandFilter(right, rR));
      // The input enters the left line only; each side feeds the other.
      left.line[left.writePos] = std::fma(feedback, sR, (xL + xR) * 0.5f);
      right.line[right.writePos] = feedback * sL;
      left.writePos = (left.writePos + 1) & left.mask;
      right.writePos = (right.writePos + 1) & right.mask;
      // Tweak sets the width of the repeats: 0 both sides equal, 1 separate.
      const float a = (rL + rR) * 0.5f;
      wet[0][i] = std::fma(tweak, rL - a, a);
      wet[1][i] = std::fma(tweak, rR - a, a);
    }
  }
  voice[0] = left;
  voice[1] = right;
}

// The mix pass of one chunk: the post stages of "Ducked" and "Auto-Vol",
// then dry plus wet at the output level.
template <int32_t Model, bool Constant>
void mixPass(BlockState& s, const BlockIo& io, int32_t first, const ChunkControls& cc,
             float (&wet)[2][kChunkFrames]) {
  float duckLevel = s.duckLevel;
  float swellGain = s.swellGain;
  const float levelGain = s.levelGain;
  float* const out0 = io.out0 ? io.out0 + first : nullptr;
  float* const out1 = io.out1 ? io.out1 + first : nullptr;
  int32_t i = 0;
#if defined(ECHO_HAS_QUADS)
  // Without a post stage, four frames at a time: each lane does the frame's
  // operations below. A group's inputs are all read before its outputs are
  // written, and frame i's output is written only after frame i's input was
  // read, as frame by frame.
  if constexpr (Model != kModelDucked && Model != kModelAutoVol) {
    auto load = [](const float* p) __attribute__((always_inline)) {
      Quad q;
      std::memcpy(&q, p, sizeof q);
      return q;
    };
    auto store = [](float* p, Quad q) __attribute__((always_inline)) {
      std::memcpy(p, &q, sizeof q);
    };
    const Quad level = quadOf(levelGain);
    const Quad largest = quadOf(3.40282347e38f);
    const Quad zero = quadOf(0.0f);
    for (; i + 4 <= cc.frames; i += 4) {
      const Quad wetScale = Constant ? quadOf(cc.wetScale[0]) : load(cc.wetScale + i);
      Quad dryL = load(cc.dry[0] + i);
      Quad dryR = load(cc.dry[1] + i);
      if constexpr (Model == kModelReverse) {
        const Quad dryGain = Constant ? quadOf(cc.dryGain[0]) : load(cc.dryGain + i);
        dryL = dryL * dryGain;
        dryR = dryR * dryGain;
      }
      Quad outL = level * fmaOf(load(wet[0] + i), wetScale, dryL);
      Quad outR = level * fmaOf(load(wet[1] + i), wetScale, dryR);
      // Finite: between the largest floats (a NaN is neither).
      outL = select((outL >= -largest) & (outL <= largest), outL, zero);
      outR = select((outR >= -largest) & (outR <= largest), outR, zero);
      if (out0) store(out0 + i, outL);
      if (out1) store(out1 + i, outR);
    }
  }
#endif
  for (; i < cc.frames; ++i) {
    const int32_t k = controlIndex<Constant>(i);
    float wetL = wet[0][i];
    float wetR = wet[1][i];
    if constexpr (Model == kModelDucked) {
      // Tweak sets the depth of the ducking; a higher tweez recovers slower.
      const float envelope = cc.envelope[i];
      const float rate =
          envelope > duckLevel ? 0.05f : 0.05f * std::fma(0.004f, 1.0f - cc.tweez[k], 0.0004f);
      duckLevel = std::fma(rate, envelope - duckLevel, duckLevel);
      const float duck = 1.0f / std::fma(14.0f * cc.tweak[k], duckLevel, 1.0f);
      wetL *= duck;
      wetR *= duck;
    } else if constexpr (Model == kModelAutoVol) {
      // The repeats fade in while the input is quiet (a linear rise over
      // 50 ms .. 1.55 s) and drop out while it is loud.
      const float threshold = std::fma(0.05f, 1.0f - cc.tweez[k], 0.003f);
      if (cc.envelope[i] > threshold) {
        swellGain = std::fma(-0.01f, std::fma(4.0f, swellGain, 1.0f), swellGain);
      } else {
        const float tweak = cc.tweak[k];
        if (!s.caches.swellTweak.matches(tweak)) {
          s.caches.swellRise = 1.0f / (std::fma(1500.0f, tweak, 50.0f) * 0.001f * s.sampleRate);
          s.caches.swellTweak.set(tweak);
        }
        swellGain += s.caches.swellRise;
      }
      if (swellGain < 0.0f) swellGain = 0.0f;
      if (swellGain > 1.0f) swellGain = 1.0f;
      wetL *= swellGain;
      wetR *= swellGain;
    }

    const float wetScale = cc.wetScale[k];
    // (Only "Reverse" has a dry gain other than 1.)
    const float dryGain = Model == kModelReverse ? cc.dryGain[k] : 1.0f;
    float outL = levelGain * std::fma(wetL, wetScale, cc.dry[0][i] * dryGain);
    float outR = levelGain * std::fma(wetR, wetScale, cc.dry[1][i] * dryGain);
    if (!std::isfinite(outL)) outL = 0.0f;
    if (!std::isfinite(outR)) outR = 0.0f;
    // With one output channel both results go to it, the right one last.
    if (out0) out0[i] = outL;
    if (out1) out1[i] = outR;
  }
  s.duckLevel = duckLevel;
  s.swellGain = swellGain;
}

// The passes after the control pass, with the controls of a constant chunk
// as loop invariants or not.
template <int32_t Model, bool Constant>
void renderChunk(BlockState& s, VoiceLocal (&voice)[2], VoiceMotion (&motion)[2],
                 ReverseLocal (&reverse)[2], const BlockIo& io, int32_t first, ChunkControls& cc,
                 float (&wet)[2][kChunkFrames]) {
  modulationPass<Model, Constant>(voice, motion, cc);
  if constexpr (Model == kModelDualDelay || Model == kModelPingPong) {
    stereoPass<Model, Constant>(voice, cc, wet);
  } else if constexpr (Model == kModelReverse) {
    reversePass<Constant>(voice[0], reverse[0], 0, cc, wet[0]);
    reversePass<Constant>(voice[1], reverse[1], 1, cc, wet[1]);
  } else {
    voicePass<Model, Constant>(voice, cc, wet, s.envelope, cc.envelope);
  }
  mixPass<Model, Constant>(s, io, first, cc, wet);
}

// One block of one model. Localize, loop, copy back: the engine's and the
// voices' hot state live in locals for the block; each chunk runs the
// control (with the input), modulation, voice and mix passes in turn.
template <int32_t Model>
void renderBlock(Orvel9& e, const BlockIo& io) {
  BlockState s = localizeEngine(e, io.levelGain, Model);
  VoiceLocal voice[2] = {localize(e.voices[0]), localize(e.voices[1])};
  VoiceMotion motion[2] = {localizeMotion(e.voices[0]), localizeMotion(e.voices[1])};
  ReverseLocal reverse[2] = {localizeReverse(e.voices[0]), localizeReverse(e.voices[1])};
  ChunkControls cc;
  cc.pitchSource[0] = 0;
  cc.pitchSource[1] = 1;
  float wet[2][kChunkFrames];

  for (int32_t first = 0; first < io.numFrames; first += kChunkFrames) {
    const int32_t left = io.numFrames - first;
    cc.frames = left < kChunkFrames ? left : kChunkFrames;
    controlPass<Model>(s, io, first, motion, cc);
    if (cc.constant) {
      renderChunk<Model, true>(s, voice, motion, reverse, io, first, cc, wet);
    } else {
      renderChunk<Model, false>(s, voice, motion, reverse, io, first, cc, wet);
    }
  }

  copyBack(s, Model, e);
  copyBack(voice[0], motion[0], reverse[0], e.voices[0]);
  copyBack(voice[1], motion[1], reverse[1], e.voices[1]);
}

}  // namespace

void Orvel9::process(kiv::ProcessBlock& block) {
  const float sr = static_cast<float>(usableSampleRate(block.sampleRate));
  blockSampleRate = sr;
  const int32_t model = roundToInt(plainParam(kParamModel));

  float ms;
  if (roundToInt(plainParam(kParamSync)) == 1) {
    int32_t row = roundToInt(plainParam(kParamDiv));
    if (row < 0) row = 0;
    if (row > 16) row = 16;
    const float bpm =
        (block.tempo > 1.0 && block.tempo < 999.0) ? static_cast<float>(block.tempo) : 120.0f;
    ms = DivisionTable[static_cast<size_t>(row)].beats * 60.0f / bpm * 1000.0f;
  } else {
    ms = plainParam(kParamTime);
  }
  delayTarget = (ms < 5.0f ? 5.0f : std::fmin(ms, 2500.0f)) * 0.001f * sr;

  const float repeats = plainParam(kParamRepeats);
  if (firstBlock) {
    delayCurrent = delayTarget;
    feedbackCurrent = feedbackTarget = repeats * 0.01f * 1.05f;
    firstBlock = false;
  }
  feedbackTarget = repeats * 0.01f * 1.05f;
  mixTarget = plainParam(kParamMix) * 0.01f;
  tweakTarget = plainParam(kParamTweak) * 0.01f;
  tweezTarget = plainParam(kParamTweez) * 0.01f;
  const float output = plainParam(kParamOutput);
  if (!derived.output.matches(output)) {
    derived.levelGain = powf(10.0f, output * 0.05f);
    derived.output.set(output);
  }
  const float levelGain = derived.levelGain;

  // The corners follow the block's targets, not the smoothed values.
  if (derived.cornerModel != model || !derived.cornerTweak.matches(tweakTarget) ||
      !derived.cornerTweez.matches(tweezTarget) || !derived.cornerRate.matches(sr)) {
    const Corners corners = cornerTable(model, tweakTarget, tweezTarget);
    const float toneHz = corners.toneHz < 200.0f ? 200.0f : std::fmin(corners.toneHz, 0.45f * sr);
    const float lowCutHz = corners.lowCutHz < 10.0f ? 10.0f : std::fmin(corners.lowCutHz, 2000.0f);
    derived.toneCoef = cornerCoefficient(toneHz, sr);
    derived.lowCutCoef = cornerCoefficient(lowCutHz, sr);
    derived.cornerModel = model;
    derived.cornerTweak.set(tweakTarget);
    derived.cornerTweez.set(tweezTarget);
    derived.cornerRate.set(sr);
  }
  const float toneCoef = derived.toneCoef;
  const float lowCutCoef = derived.lowCutCoef;
  for (EchoVoice& voice : voices) {
    voice.toneCoef = toneCoef;
    voice.lowCutCoef = lowCutCoef;
  }

  if (block.numFrames < 1) return;
  if (!voices[0].ready() || !voices[1].ready()) {
    processDry(block, levelGain);
    return;
  }

  BlockIo io;
  const bool hasInputs = block.inputs != nullptr && block.numInputs >= 1;
  io.in0 = hasInputs ? block.inputs[0] : nullptr;
  io.in1 = hasInputs ? (block.numInputs >= 2 ? block.inputs[1] : block.inputs[0]) : nullptr;
  const bool hasOutputs = block.outputs != nullptr && block.numOutputs >= 1;
  io.out0 = hasOutputs ? block.outputs[0] : nullptr;
  io.out1 = hasOutputs ? (block.numOutputs >= 2 ? block.outputs[1] : block.outputs[0]) : nullptr;
  io.numFrames = block.numFrames;
  io.levelGain = levelGain;

  switch (model) {
    case 0:
      renderBlock<0>(*this, io);
      break;
    case 1:
      renderBlock<1>(*this, io);
      break;
    case 2:
      renderBlock<2>(*this, io);
      break;
    case 3:
      renderBlock<3>(*this, io);
      break;
    case 4:
      renderBlock<4>(*this, io);
      break;
    case 5:
      renderBlock<5>(*this, io);
      break;
    case 6:
      renderBlock<6>(*this, io);
      break;
    case 7:
      renderBlock<7>(*this, io);
      break;
    case 8:
      renderBlock<8>(*this, io);
      break;
    case 9:
      renderBlock<9>(*this, io);
      break;
    case 10:
      renderBlock<10>(*this, io);
      break;
    case 11:
      renderBlock<11>(*this, io);
      break;
    case 12:
      renderBlock<12>(*this, io);
      break;
    case 13:
      renderBlock<13>(*this, io);
      break;
    case 14:
      renderBlock<14>(*this, io);
      break;
    default:
      renderBlock<kModelOther>(*this, io);
      break;
  }
}

float Orvel9::plainParam(int32_t index) {
  const float normalized = paramValues[static_cast<size_t>(index)]->load(std::memory_order_relaxed);
  Derived::Plain& cache = derived.plain[index];
  if (!cache.normalized.matches(normalized)) {
    cache.plain = params[static_cast<size_t>(index)].toPlain(normalized);
    cache.normalized.set(normalized);
  }
  return cache.plain;
}

// Without delay memory (process called before prepare, or a prepare that
// failed to allocate) the effect passes the input times the output level, as
// at mix 0, and leaves its state alone.
void Orvel9::processDry(const kiv::ProcessBlock& block, float levelGain) {
  const bool hasInputs = block.inputs != nullptr && block.numInputs >= 1;
  const float* in0 = hasInputs ? block.inputs[0] : nullptr;
  const float* in1 =
      hasInputs ? (block.numInputs >= 2 ? block.inputs[1] : block.inputs[0]) : nullptr;
  const bool hasOutputs = block.outputs != nullptr && block.numOutputs >= 1;
  float* out0 = hasOutputs ? block.outputs[0] : nullptr;
  float* out1 =
      hasOutputs ? (block.numOutputs >= 2 ? block.outputs[1] : block.outputs[0]) : nullptr;
  for (int32_t i = 0; i < block.numFrames; ++i) {
    float l = levelGain * echo::finiteOrZero(in0 ? in0[i] : 0.0f);
    float r = levelGain * echo::finiteOrZero(in1 ? in1[i] : 0.0f);
    if (!std::isfinite(l)) l = 0.0f;
    if (!std::isfinite(r)) r = 0.0f;
    if (out0) out0[i] = l;
    if (out1) out1[i] = r;
  }
}
