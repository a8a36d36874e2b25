// The voice kernel: the wet samples of both channels for the chosen model,
// and the writes of the channels' delay lines.
//
// Each model differs in three places only: where the delay line is read (the
// modulation of the read position), how the feedback signal is shaped, and
// what is returned. Filtering, saturation and quantization act only in the
// feedback path, so the first echo is unfiltered and every repeat passes them
// once more.
//
// A block is rendered in chunks of up to kChunkFrames frames (process.cpp):
// the input pass, the control pass (smoothing, the shared oscillators, the
// "Tape Echo" noise, the values derived from tweak and tweez), the
// modulation pass (the read positions with their sines), the voice pass
// below (with the input follower), the mix pass.
// Every value is computed by the same operations in the same order as frame
// by frame; only independent work is regrouped. The two channels of these
// models share nothing but the controls: their reads run one channel at a
// time, their arithmetic in the two lanes of a Pair (pair.h).
//
// The kernel runs on VoiceLocals, the voices' hot state copied out of their
// EchoVoices for one block and copied back after it, so nothing aliases the
// delay memory. The model is a template argument: the choice is made once per
// block, not in every sample.
// [audio thread]
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/dsp.h"
#include "engine/orvel9.h"

namespace echo {

// A voice's delay line, shifter line, filters and sample-and-hold: what the
// voice passes work on. (At most 64 bytes on 32-bit Arm, so a copy of it is
// a few register moves, not a call.)
struct VoiceLocal {
  float* line;
  int32_t mask;
  int32_t maxDelay;
  int32_t writePos;
  float maxDelaySamples;  // maxDelay as float, the read positions' upper limit

  float toneCoef;
  float toneState;
  float lowCutCoef;
  float lowCutState;

  float loResHeld;
  float loResCounter;

  float* pitchLine;
  int32_t pitchMask;
  float pitchMaxSamples;
  int32_t pitchWritePos;
};

// A voice's own oscillators: what the modulation pass moves on.
struct VoiceMotion {
  float modPhase;
  float noiseLevel;
  uint32_t noiseSeed;
  float pitchPhase;
};

// A voice's "Reverse" segments.
struct ReverseLocal {
  float* buffer[2];
  int32_t length;  // samples in each buffer
  int32_t active;
  int32_t writePos;
  int32_t segment;
  int32_t playLength;
};

inline VoiceLocal localize(EchoVoice& v) {
  VoiceLocal l;
  l.line = v.delayLine.data();
  l.mask = v.delayMask;
  l.maxDelay = v.maxDelay;
  l.writePos = v.writePos;
  l.maxDelaySamples = static_cast<float>(v.maxDelay);
  l.toneCoef = v.toneCoef;
  l.toneState = v.toneState;
  l.lowCutCoef = v.lowCutCoef;
  l.lowCutState = v.lowCutState;
  l.loResHeld = v.loResHeld;
  l.loResCounter = v.loResCounter;
  l.pitchLine = v.pitchLine.data();
  l.pitchMask = v.pitchMask;
  l.pitchMaxSamples = static_cast<float>(v.pitchMax);
  l.pitchWritePos = v.pitchWritePos;
  return l;
}

inline VoiceMotion localizeMotion(const EchoVoice& v) {
  return VoiceMotion{v.modPhase, v.noiseLevel, v.noiseSeed, v.pitchPhase};
}

inline ReverseLocal localizeReverse(EchoVoice& v) {
  ReverseLocal r;
  r.buffer[0] = v.reverseBuffers[0].data();
  r.buffer[1] = v.reverseBuffers[1].data();
  r.length = static_cast<int32_t>(v.reverseBuffers[0].size());
  r.active = v.reverseActive;
  r.writePos = v.reverseWritePos;
  r.segment = v.reverseSegment;
  r.playLength = v.reversePlayLength;
  return r;
}

inline void copyBack(const VoiceLocal& l, const VoiceMotion& m, const ReverseLocal& r,
                     EchoVoice& v) {
  v.writePos = l.writePos;
  v.toneState = l.toneState;
  v.lowCutState = l.lowCutState;
  v.loResHeld = l.loResHeld;
  v.loResCounter = l.loResCounter;
  v.pitchWritePos = l.pitchWritePos;
  v.modPhase = m.modPhase;
  v.noiseLevel = m.noiseLevel;
  v.noiseSeed = m.noiseSeed;
  v.pitchPhase = m.pitchPhase;
  v.reverseActive = r.active;
  v.reverseWritePos = r.writePos;
  v.reverseSegment = r.segment;
  v.reversePlayLength = r.playLength;
}

// One-pole high-pass at the low-cut corner, then one-pole low-pass at the
// tone corner. Both coefficients lie in 0..1, so each state is a running
// average of what it is fed and stays within its inputs' bounds. For one
// channel (float) or both (Pair).
template <typename T>
[[gnu::always_inline]] inline T bandFilter(T& lowCutState, T& toneState, T lowCutCoef, T toneCoef,
                                           T x) {
  lowCutState = fmaOf(lowCutCoef, x - lowCutState, lowCutState);
  const T h = x - lowCutState;
  toneState = fmaOf(toneCoef, h - toneState, toneState);
  return toneState;
}

[[gnu::always_inline]] inline float bandFilter(VoiceLocal& v, float x) {
  return bandFilter(v.lowCutState, v.toneState, v.lowCutCoef, v.toneCoef, x);
}

// What recirculates is x plus at most +-0.55: the soft limiter bounds the
// write, so the loop cannot run away even at feedback 1.05.
template <typename T>
[[gnu::always_inline]] inline T limitedFeedback(T x, T g, T u) {
  return fmaOf(splat<T>(0.55f), softClip(g * u / 0.55f), x);
}

// The 0.9 softClip(1.25 s) stage of the analog models: +-0.9 beyond
// 1.25 s = +-1.5.
template <typename T>
[[gnu::always_inline]] inline T analogSaturate(T s) {
  return 0.9f * softClip(1.25f * s);
}

// "Multi-Head" patterns: head j is silent for the L whose bit is set.
constexpr int32_t kHeadOffMasks[4] = {0x96e, 0x2cd, 0x31b, 0x4b7};

// The most heads any of the twelve patterns plays.
constexpr int32_t mostActiveHeads() {
  int32_t most = 0;
  for (int32_t pattern = 0; pattern < 12; ++pattern) {
    int32_t count = 0;
    for (int32_t j = 0; j < 4; ++j) count += ((kHeadOffMasks[j] >> pattern) & 1) == 0 ? 1 : 0;
    if (count > most) most = count;
  }
  return most;
}
static_assert(mostActiveHeads() == 3, "ModelShape::heads holds three heads");

template <int32_t Model>
inline ModelShape derive(float k, float z, float sr) {
  ModelShape c{};
  if constexpr (Model == kModelTubeEcho) {
    c.drive = std::fma(7.0f, k, 1.0f);
    c.bias = 0.18f * k;
    c.biasTanh = tanhApprox(c.bias);
    c.tubeNorm = std::fma(0.3f, c.drive, 0.7f);
  } else if constexpr (Model == kModelTapeEcho) {
    c.modDepth = 0.002f * sr * (k * k);
    c.drive = std::fma(0.8f, z, 1.1f);
  } else if constexpr (Model == kModelMultiHead) {
    int32_t pattern = static_cast<int32_t>(12.0f * k);
    if (pattern > 11) pattern = 11;
    int32_t count = 0;
    for (int32_t j = 0; j < 4; ++j) {
      if (((kHeadOffMasks[j] >> pattern) & 1) == 0) c.heads[count++] = static_cast<float>(j + 1);
    }
    c.headCount = count;
    c.headNorm = sqrtf(static_cast<float>(count));
  } else if constexpr (Model == kModelSweepEcho) {
    const float rateHz = 0.1f * powf(40.0f, k);
    c.phaseStep = rateHz / sr;
    c.modDepth = 10.0f * z * sr * 0.001f;
  } else if constexpr (Model == kModelAnalogMod || Model == kModelDigitalMod) {
    const float rateHz = 0.1f * powf(50.0f, k);
    c.phaseStep = rateHz / sr;
    c.modDepth = 4.5f * z * sr * 0.001f;
  } else if constexpr (Model == kModelLoRes) {
    c.quantSteps = exp2f(std::fma(-12.0f, k, 15.0f));
    c.holdLength = static_cast<float>(static_cast<int32_t>(15.0f * z) + 1);
  } else if constexpr (Model == kModelReverse) {
    c.fadeTime = static_cast<int32_t>(0.012f * sr);
  } else if constexpr (Model == kModelPitchEcho) {
    int32_t n = roundHalfAway(12.0f * (2.0f * k - 1.0f));
    c.semitones = n;
    if (n != 0) {
      if (n > 12) n = 12;
      if (n < -12) n = -12;
      const float rho = exp2f(static_cast<float>(n) / 12.0f);
      c.pitchWindow = 0.06f * sr;
      c.phaseStep = (1.0f - rho) / c.pitchWindow;
    }
  }
  return c;
}

// True for the models whose read position the modulation pass computes
// whole: it depends on the controls, the oscillators and the "Tape Echo"
// noise only, never on what the line holds.
constexpr bool controlsReadPosition(int32_t model) {
  return model == kModelTubeEcho || model == kModelTapeEcho || model == kModelSweepEcho ||
         model == kModelAnalogMod || model == kModelDigitalMod;
}

// The models whose post stage follows the input ("Ducked", "Auto-Vol").
constexpr bool usesEnvelope(int32_t model) {
  return model == kModelDucked || model == kModelAutoVol;
}

// The models rendered by voicePass below, whose loop also runs the input
// follower; for the others the control pass runs it.
constexpr bool followsInVoicePass(int32_t model) {
  return model != kModelDualDelay && model != kModelPingPong && model != kModelReverse;
}

// Phase offset of a channel: the right channel's modulation leads by a
// quarter cycle.
[[gnu::always_inline]] inline float channelOffset(int32_t channel) {
  return channel == 0 ? 0.0f : 0.25f;
}

// The two raised-cosine windows of the "Pitch Echo" shifter at one window
// phase.
struct PitchTaps {
  float depth1;  // tap 1: 2 + phase1 W samples deep, limited to 1 .. pitchMax
  float depth2;  // tap 2, half a cycle on
  float w1;      // 0.5 - 0.5 cos(2 pi phase1)
  float w2;
};

// The windows at phase1 for a window of W samples and a pitch line whose
// longest tap is pitchMax samples, in two steps: the tap depths and the
// arguments of the weights' cosines, then the weights, so a chunk's cosines
// can be called from a loop of their own.
[[gnu::always_inline]] inline void pitchTapDepths(float phase1, float W, float pitchMax,
                                                  PitchTaps& t, float& argument1,
                                                  float& argument2) {
  const float phase2 = wrapPhase(phase1 + 0.5f);
  t.depth1 = limitPosition(std::fma(phase1, W, 2.0f), 1.0f, pitchMax);
  t.depth2 = limitPosition(std::fma(phase2, W, 2.0f), 1.0f, pitchMax);
  argument1 = kTwoPi * phase1;
  argument2 = kTwoPi * phase2;
}

// The raised-cosine weights 0.5 - 0.5 cos(2 pi phase) of both taps.
[[gnu::always_inline]] inline void pitchTapWeights(float argument1, float argument2, PitchTaps& t) {
  t.w1 = std::fma(-0.5f, cosf(argument1), 0.5f);
  t.w2 = std::fma(-0.5f, cosf(argument2), 0.5f);
}

// Frames per chunk. A chunk's tables live on the audio thread's stack (about
// 12 KB with the voice pass's); longer chunks spread the passes' fixed costs
// thinner.
constexpr int32_t kChunkFrames = 64;

// One chunk, sample by sample: the input as the engine takes it, the
// controls as the control pass leaves them, and the modulation.
struct ChunkControls {
  int32_t frames;  // 1 .. kChunkFrames
  // True when the controls (delay to shapeIndex below) are the same in every
  // frame of the chunk, because all five smoothers had settled: then only
  // their entry 0 is written, and the passes read it for every frame
  // (controlIndex).
  bool constant;

  // Per channel, frame 0 of the chunk: the input as the engine takes it
  // (bounded) and as the dry path takes it. For an ordinary chunk both point
  // into the host's buffer; otherwise into the stores below.
  const float* input[2];
  const float* dry[2];
  float inputStore[2][kChunkFrames];
  float dryStore[2][kChunkFrames];

  float delay[kChunkFrames];         // D, samples, limited to 8 .. maxDelay - 64
  float feedback[kChunkFrames];      // g, 0 .. 1.05
  float tweak[kChunkFrames];         // k, 0 .. 1
  float tweez[kChunkFrames];         // z, 0 .. 1
  float dryGain[kChunkFrames];       // K
  float wetScale[kChunkFrames];      // W x 1.2
  int32_t shapeIndex[kChunkFrames];  // each frame's entry in shapes
  ModelShape shapes[kChunkFrames];   // one per change of tweak or tweez, at least one

  float envelope[kChunkFrames];  // the input follower after each frame ("Ducked", "Auto-Vol")
  float phaseA[kChunkFrames];    // the shared oscillators' phases, turns ("Tube Echo")
  float phaseB[kChunkFrames];    // ("Tape Echo")
  float phaseC[kChunkFrames];
  // "Tape Echo": each voice's noise on entry to each frame, and whose a
  // channel uses (while both generators run in step, both use the left's).
  float noise[2][kChunkFrames];
  int32_t noiseSource[2];
  // Per channel: the read position for the models of controlsReadPosition;
  // for "Pitch Echo" the position of the shifter's input.
  float modulation[2][kChunkFrames];
  // "Pitch Echo", while the interval is not 0: the shifter's windows, and
  // whose a channel uses (both voices' windows normally run in step, and
  // then both use channel 0's).
  PitchTaps pitch[2][kChunkFrames];
  int32_t pitchSource[2];
};

// Where frame i finds its controls: entry 0 in a constant chunk. As a
// template argument the choice is made once per chunk, and the controls are
// then loop invariants.
template <bool Constant>
constexpr int32_t controlIndex(int32_t i) {
  return Constant ? 0 : i;
}

// One sample's controls for one channel's kernel.
struct VoiceInput {
  float delay;             // D
  float feedback;          // g
  float modulation;        // as ChunkControls::modulation
  const PitchTaps* pitch;  // as ChunkControls::pitch
};

// "Tape Echo" flutter noise: a 32-bit linear congruential generator, uniform
// in -1..1, smoothed by a one-pole.
[[gnu::always_inline]] inline void advanceNoise(VoiceMotion& v) {
  v.noiseSeed = v.noiseSeed * 1664525u + 1013904223u;
  const float n = std::fma(static_cast<float>(v.noiseSeed >> 8), 1.1920929e-7f, -1.0f);
  v.noiseLevel = std::fma(0.0008f, n - v.noiseLevel, v.noiseLevel);
}

// The kernel of one sample comes in stages. The read stage reads the delay
// line, one channel at a time ("Pitch Echo" then runs its shifter, also one
// channel at a time); the write stage shapes what was read, filters it,
// saturates it and writes the line, both channels at once in the lanes of a
// Pair. What a channel's read hands on:
struct Feed {
  float read;     // the plain read ("Multi-Head": the sum of its heads)
  float second;   // "Pitch Echo": the line read half a window less deep
  float shifted;  // "Pitch Echo": the shifter's output
};

// A read of the line `position` samples behind `writePos`, the position
// limited to 1 .. maxDelay first. A chunk's read stages may run ahead of its
// write stages only while every read reaches behind the samples the chunk
// writes: false, reading nothing, when the limited position is below
// `minPosition` (1 for a read in sample order, i + 1 for the i-th sample of
// a chunk read ahead; integer depth n > i is then the exact condition).
[[gnu::always_inline]] inline bool readAt(const VoiceLocal& v, int32_t writePos, float position,
                                          float minPosition, float& out) {
  const float p = limitPosition(position, 1.0f, v.maxDelaySamples);
  if (p < minPosition) return false;
  out = readDelay(v.line, v.mask, writePos, p);
  return true;
}

// The read stage of the delay-line models and "Pitch Echo" for one channel.
// It changes nothing, so it may be repeated.
template <int32_t Model>
[[gnu::always_inline]] inline bool readStage(const VoiceLocal& v, int32_t writePos,
                                             float minPosition, const VoiceInput& in,
                                             const ModelShape& c, Feed& f) {
  static_assert(Model != kModelReverse, "Reverse does not read the delay line");
  if constexpr (Model == kModelMultiHead) {
    const float h = 0.25f * in.delay;
    float sum = 0.0f;
    for (int32_t i = 0; i < c.headCount; ++i) {
      float position = c.heads[i] * h;
      if (position < 8.0f) position = 8.0f;
      float head;
      if (!readAt(v, writePos, position, minPosition, head)) return false;
      sum += head;
    }
    f.read = sum;
    return true;
  } else if constexpr (controlsReadPosition(Model)) {
    return readAt(v, writePos, in.modulation, minPosition, f.read);
  } else if constexpr (Model == kModelPitchEcho) {
    // The second read (the modulation pass's position) is the line half a
    // window less deep than the echo, so the taps, which sit 2 .. 2 + W
    // samples deep in the shifter, centre on the echo.
    if (!readAt(v, writePos, in.delay, minPosition, f.read)) return false;
    return c.semitones == 0 || readAt(v, writePos, in.modulation, minPosition, f.second);
  } else {
    return readAt(v, writePos, in.delay, minPosition, f.read);
  }
}

// "Pitch Echo"'s shifter for one channel: it writes and reads only its own
// buffer. Each tap's depth changes by (1 - rho) samples per sample, so the
// taps read rho times as fast as the buffer is written; the raised-cosine
// weights sum to 1 and silence each tap where its position jumps. (A loop of
// its own keeps these reads of fresh memory away from the delay line's
// writes, which they would otherwise be made to wait for.)
[[gnu::always_inline]] inline void shiftStage(VoiceLocal& v, const VoiceInput& in,
                                              const ModelShape& c, Feed& f) {
  if (c.semitones == 0) return;
  v.pitchLine[v.pitchWritePos] = f.second;
  v.pitchWritePos = (v.pitchWritePos + 1) & v.pitchMask;
  const PitchTaps& taps = *in.pitch;
  const float a1 = readDelay(v.pitchLine, v.pitchMask, v.pitchWritePos, taps.depth1);
  const float a2 = readDelay(v.pitchLine, v.pitchMask, v.pitchWritePos, taps.depth2);
  f.shifted = std::fma(taps.w1, a1, taps.w2 * a2);
}

// Both channels' filter and sample-and-hold state, in lanes, for a pass.
struct PairState {
  Pair lowCutCoef, lowCutState, toneCoef, toneState;
  Pair loResHeld, loResCounter;
};

[[gnu::always_inline]] inline PairState pairState(const VoiceLocal& left, const VoiceLocal& right) {
  PairState s;
  s.lowCutCoef = pairOf(left.lowCutCoef, right.lowCutCoef);
  s.lowCutState = pairOf(left.lowCutState, right.lowCutState);
  s.toneCoef = pairOf(left.toneCoef, right.toneCoef);
  s.toneState = pairOf(left.toneState, right.toneState);
  s.loResHeld = pairOf(left.loResHeld, right.loResHeld);
  s.loResCounter = pairOf(left.loResCounter, right.loResCounter);
  return s;
}

[[gnu::always_inline]] inline void splitState(const PairState& s, VoiceLocal& left,
                                              VoiceLocal& right) {
  left.lowCutState = s.lowCutState[0], right.lowCutState = s.lowCutState[1];
  left.toneState = s.toneState[0], right.toneState = s.toneState[1];
  left.loResHeld = s.loResHeld[0], right.loResHeld = s.loResHeld[1];
  left.loResCounter = s.loResCounter[0], right.loResCounter = s.loResCounter[1];
}

// The write stage of both channels: the feedback signal u from what was read
// (model-specific), then each channel's line gets x + 0.55 softClip(g u /
// 0.55). `read` and
// `shifted` are the channels' Feed values side by side. Returns the wet
// samples.
template <int32_t Model>
[[gnu::always_inline]] inline Pair writeStage(VoiceLocal& left, VoiceLocal& right, PairState& s,
                                              Pair x, float feedback, const ModelShape& c,
                                              Pair read, Pair shifted) {
  auto band = [&](Pair in) __attribute__((always_inline)) {
    return bandFilter(s.lowCutState, s.toneState, s.lowCutCoef, s.toneCoef, in);
  };
  Pair wet = read;
  Pair u;
  if constexpr (Model == kModelTubeEcho) {
    // tube(r): U = 1 + 7 k drive, b = 0.18 k bias; tube(0) = 0. No clipper
    // after the filter.
    const Pair tube =
        (tanhApprox(fmaOf(splat<Pair>(c.drive), read, splat<Pair>(c.bias))) - c.biasTanh) /
        splat<Pair>(c.tubeNorm);
    u = band(tube);
  } else if constexpr (Model == kModelTapeEcho) {
    // The saturator comes before the filter, and no clipper after it.
    u = band(softClip(c.drive * read));
  } else if constexpr (Model == kModelMultiHead) {
    wet = read / splat<Pair>(c.headNorm);
    u = softClip(band(1.05f * wet));
  } else if constexpr (Model == kModelAnalog || Model == kModelAnalogMod) {
    u = analogSaturate(band(read));
  } else if constexpr (Model == kModelDigital || Model == kModelDigitalMod) {
    u = band(read);
  } else if constexpr (Model == kModelLoRes) {
    // Bit and rate reduction: every N samples the held value is the filtered
    // read quantized to P steps per unit.
    const Pair filtered = band(read);
    s.loResCounter = s.loResCounter + 1.0f;
    const PairMask hold = s.loResCounter >= splat<Pair>(c.holdLength);
    const Pair scaled = fmaOf(filtered, splat<Pair>(c.quantSteps), splat<Pair>(0.5f));
    const Pair quantized = floorOf(scaled) / splat<Pair>(c.quantSteps);
    s.loResCounter = select(hold, splat<Pair>(0.0f), s.loResCounter);
    s.loResHeld = select(hold, quantized, s.loResHeld);
    u = softClip(s.loResHeld);
  } else if constexpr (Model == kModelPitchEcho) {
    // No interval: the plain path (the shifter's buffer and phase stand
    // still); else the shifter's output.
    u = softClip(band(c.semitones == 0 ? read : shifted));
  } else {
    // "Sweep Echo" and the plain path: "Ducked", "Auto-Vol" and any model
    // number without a voice of its own.
    u = softClip(band(read));
  }
  const Pair w = limitedFeedback(x, splat<Pair>(feedback), u);
  left.line[left.writePos] = w[0];
  left.writePos = (left.writePos + 1) & left.mask;
  right.line[right.writePos] = w[1];
  right.writePos = (right.writePos + 1) & right.mask;
  return wet;
}

// One sample of both channels, the stages in turn; feeds both lines.
// "Reverse" has a pass of its own (voice_reverse.cpp).
template <int32_t Model>
[[gnu::always_inline]] inline Pair processVoices(VoiceLocal& left, VoiceLocal& right, PairState& s,
                                                 Pair x, const VoiceInput& inLeft,
                                                 const VoiceInput& inRight, const ModelShape& c) {
  Feed f[2] = {};  // (reads in sample order always succeed)
  readStage<Model>(left, left.writePos, 1.0f, inLeft, c, f[0]);
  readStage<Model>(right, right.writePos, 1.0f, inRight, c, f[1]);
  if constexpr (Model == kModelPitchEcho) {
    shiftStage(left, inLeft, c, f[0]);
    shiftStage(right, inRight, c, f[1]);
  }
  return writeStage<Model>(left, right, s, x, inLeft.feedback, c, pairOf(f[0].read, f[1].read),
                           pairOf(f[0].shifted, f[1].shifted));
}

// Frame i's input for the kernel of one channel.
template <bool Constant>
[[gnu::always_inline]] inline VoiceInput voiceInput(const ChunkControls& cc, int32_t channel,
                                                    int32_t i) {
  const int32_t k = controlIndex<Constant>(i);
  return VoiceInput{cc.delay[k], cc.feedback[k], cc.modulation[channel][i],
                    &cc.pitch[cc.pitchSource[channel]][i]};
}

// True for the models that read the line at the delay D alone (and "Pitch
// Echo", which also reads it half a window less deep): in a constant chunk
// their read positions are the same in every frame.
constexpr bool readsAtDelay(int32_t model) {
  return model != kModelMultiHead && model != kModelReverse && model != kModelDualDelay &&
         model != kModelPingPong && !controlsReadPosition(model);
}

// The reads of frames 0 .. count - 1 of a chunk at one (limited) position
// p: frame i reads p behind writePos + i. Each is the readDelay of that
// frame; the position's whole and fractional parts are the same for all.
template <float Feed::*Field>
[[gnu::always_inline]] inline void readRun(const VoiceLocal& v, float p, int32_t count,
                                           Feed* feed) {
  const int32_t n = static_cast<int32_t>(p);
  const float f = p - static_cast<float>(n);
  int32_t i = 0;
#if defined(ECHO_HAS_QUADS)
  // Where the run does not wrap around the end of the line, frame i's two
  // slots are first + i and first + i - 1: four frames are two loads.
  const int32_t first = (v.writePos - n) & v.mask;
  if (first >= 1 && first + count <= v.mask + 1) {
    const Quad fraction = quadOf(f);
    for (; i + 4 <= count; i += 4) {
      Quad newer, older;
      std::memcpy(&newer, v.line + first + i, sizeof newer);
      std::memcpy(&older, v.line + first + i - 1, sizeof older);
      const Quad r = fmaOf(fraction, older - newer, newer);
      feed[i].*Field = r[0];
      feed[i + 1].*Field = r[1];
      feed[i + 2].*Field = r[2];
      feed[i + 3].*Field = r[3];
    }
  }
#endif
  for (; i < count; ++i) {
    const int32_t j = (v.writePos + i - n) & v.mask;
    const int32_t k = (j - 1) & v.mask;
    feed[i].*Field = std::fma(f, v.line[k] - v.line[j], v.line[j]);
  }
}

#if defined(ECHO_HAS_QUADS)
// The reads of the models whose position the modulation pass computed, four
// frames at a time while all four reach behind the chunk's writes (position
// p of frame i: while i < trunc(p)); the rest, from the first group that does
// not, go frame by frame. Each lane does readAt's operations: the limits, the
// whole and fractional parts, the two slots and the fused step.
[[gnu::always_inline]] inline int32_t readModulated(const VoiceLocal& v, const float* position,
                                                    int32_t frames, Feed* feed) {
  const Quad lo = quadOf(1.0f);
  const Quad hi = quadOf(v.maxDelaySamples);
  const QuadInts mask = quadOf(v.mask);
  const QuadInts lanes = {0, 1, 2, 3};
  const float* const line = v.line;
  int32_t i = 0;
  for (; i + 4 <= frames; i += 4) {
    Quad p;
    std::memcpy(&p, position + i, sizeof p);
    p = select(p >= lo, p, lo);
    p = select(p <= hi, p, hi);
    const QuadInts n = __builtin_convertvector(p, QuadInts);
    const QuadInts frame = lanes + i;
    if (anyLane(n <= frame)) break;
    const Quad f = p - __builtin_convertvector(n, Quad);
    const QuadInts j = (v.writePos + frame - n) & mask;
    const QuadInts k = (j - 1) & mask;
    const Quad newer = {line[j[0]], line[j[1]], line[j[2]], line[j[3]]};
    const Quad older = {line[k[0]], line[k[1]], line[k[2]], line[k[3]]};
    const Quad r = fmaOf(f, older - newer, newer);
    feed[i].read = r[0];
    feed[i + 1].read = r[1];
    feed[i + 2].read = r[2];
    feed[i + 3].read = r[3];
  }
  for (; i < frames; ++i) {
    if (!readAt(v, (v.writePos + i) & v.mask, position[i], static_cast<float>(i + 1),
                feed[i].read)) {
      break;
    }
  }
  return i;
}
#endif

// The read stages of one channel run ahead over the chunk for as long as
// every read reaches behind the chunk's own writes: the count of frames so
// read. A read at position p of frame i reaches behind the writes exactly
// while i + 1 <= p, so at constant positions the count is the whole part of
// the nearest one (at most the chunk).
template <int32_t Model, bool Constant>
[[gnu::always_inline]] inline int32_t readAhead(const VoiceLocal& v, int32_t channel,
                                                const ChunkControls& cc, Feed* feed) {
  if constexpr (Constant && readsAtDelay(Model)) {
    const VoiceInput in = voiceInput<Constant>(cc, channel, 0);
    const float p = limitPosition(in.delay, 1.0f, v.maxDelaySamples);
    const bool second = Model == kModelPitchEcho && cc.shapes[cc.shapeIndex[0]].semitones != 0;
    const float q = second ? limitPosition(in.modulation, 1.0f, v.maxDelaySamples) : p;
    int32_t ahead = static_cast<int32_t>(p < q ? p : q);
    if (ahead > cc.frames) ahead = cc.frames;
    readRun<&Feed::read>(v, p, ahead, feed);
    if (second) readRun<&Feed::second>(v, q, ahead, feed);
    return ahead;
  }
#if defined(ECHO_HAS_QUADS)
  if constexpr (controlsReadPosition(Model)) {
    return readModulated(v, cc.modulation[channel], cc.frames, feed);
  }
#endif
  int32_t ahead = 0;
  for (; ahead < cc.frames; ++ahead) {
    const VoiceInput in = voiceInput<Constant>(cc, channel, ahead);
    const ModelShape& shape = cc.shapes[cc.shapeIndex[controlIndex<Constant>(ahead)]];
    if (!readStage<Model>(v, (v.writePos + ahead) & v.mask, static_cast<float>(ahead + 1), in,
                          shape, feed[ahead])) {
      break;
    }
  }
  return ahead;
}

// The shifter stages of frames 0 .. count - 1 for both channels when they
// use the same windows and their shifter lines run in step (the same write
// position and length, as they are unless a rate change left one voice
// without memory): each tap then reads the same slots of both lines, so its
// position is split once for both. The reads and weights are shiftStage's.
template <bool Constant>
[[gnu::always_inline]] inline void shiftBoth(VoiceLocal& left, VoiceLocal& right,
                                             const ChunkControls& cc, int32_t count,
                                             Feed (*feed)[kChunkFrames]) {
  float* const lineL = left.pitchLine;
  float* const lineR = right.pitchLine;
  const int32_t mask = left.pitchMask;
  int32_t writePos = left.pitchWritePos;
  for (int32_t i = 0; i < count; ++i) {
    if (cc.shapes[cc.shapeIndex[controlIndex<Constant>(i)]].semitones == 0) continue;
    lineL[writePos] = feed[0][i].second;
    lineR[writePos] = feed[1][i].second;
    writePos = (writePos + 1) & mask;
    const PitchTaps& taps = cc.pitch[0][i];
    const int32_t n1 = static_cast<int32_t>(taps.depth1);
    const float f1 = taps.depth1 - static_cast<float>(n1);
    const int32_t j1 = (writePos - n1) & mask;
    const int32_t k1 = (j1 - 1) & mask;
    const int32_t n2 = static_cast<int32_t>(taps.depth2);
    const float f2 = taps.depth2 - static_cast<float>(n2);
    const int32_t j2 = (writePos - n2) & mask;
    const int32_t k2 = (j2 - 1) & mask;
    const float a1L = std::fma(f1, lineL[k1] - lineL[j1], lineL[j1]);
    const float a2L = std::fma(f2, lineL[k2] - lineL[j2], lineL[j2]);
    const float a1R = std::fma(f1, lineR[k1] - lineR[j1], lineR[j1]);
    const float a2R = std::fma(f2, lineR[k2] - lineR[j2], lineR[j2]);
    feed[0][i].shifted = std::fma(taps.w1, a1L, taps.w2 * a2L);
    feed[1][i].shifted = std::fma(taps.w1, a1R, taps.w2 * a2R);
  }
  left.pitchWritePos = writePos;
  right.pitchWritePos = writePos;
}

// Both channels' wet samples for one chunk. The read stages run ahead over
// the chunk while every read reaches behind the chunk's own writes (the delay
// is at least 5 ms, so nearly always all of it): then they depend on nothing
// the write stages do, and the loop over them has no chain from one sample
// to the next. The shifter of "Pitch Echo" follows, then the write stages in
// order; from the first frame that could not be read ahead all stages run
// frame by frame. Either way every read sees the line as in sample order,
// and the two channels, which share nothing but the controls, compute what
// they would one after the other.
//
// The input follower moves on in the loop of the write stages, whose work
// covers the wait of its chain from frame to frame; it reads the input as
// the engine takes it, whose magnitude is the follower's input (a bounded
// sample's, 0 for a non-finite one). `track` gets its value after each frame
// for the models that use it.
template <int32_t Model, bool Constant>
inline void voicePass(VoiceLocal (&voice)[2], const ChunkControls& cc,
                      float (&wet)[2][kChunkFrames], float& envelope,
                      float (&track)[kChunkFrames]) {
  VoiceLocal left = voice[0];
  VoiceLocal right = voice[1];
  const int32_t frames = cc.frames;
  Feed feed[2][kChunkFrames];
  int32_t ahead = readAhead<Model, Constant>(left, 0, cc, feed[0]);
  const int32_t aheadRight = readAhead<Model, Constant>(right, 1, cc, feed[1]);
  if (aheadRight < ahead) ahead = aheadRight;
  if constexpr (Model == kModelPitchEcho) {
    if (cc.pitchSource[1] == 0 && left.pitchWritePos == right.pitchWritePos &&
        left.pitchMask == right.pitchMask) {
      shiftBoth<Constant>(left, right, cc, ahead, feed);
    } else {
      for (int32_t i = 0; i < ahead; ++i) {
        const ModelShape& shape = cc.shapes[cc.shapeIndex[controlIndex<Constant>(i)]];
        shiftStage(left, voiceInput<Constant>(cc, 0, i), shape, feed[0][i]);
        shiftStage(right, voiceInput<Constant>(cc, 1, i), shape, feed[1][i]);
      }
    }
  }
  PairState s = pairState(left, right);
  float follower = envelope;
  float followed[kChunkFrames];
  for (int32_t i = 0; i < frames; ++i) {
    follower = followInput(follower, std::fabs(cc.input[0][i]), std::fabs(cc.input[1][i]));
    if constexpr (usesEnvelope(Model)) followed[i] = follower;
    const int32_t k = controlIndex<Constant>(i);
    const ModelShape& shape = cc.shapes[cc.shapeIndex[k]];
    const Pair x = pairOf(cc.input[0][i], cc.input[1][i]);
    Pair w;
    if (i < ahead) {
      w = writeStage<Model>(left, right, s, x, cc.feedback[k], shape,
                            pairOf(feed[0][i].read, feed[1][i].read),
                            pairOf(feed[0][i].shifted, feed[1][i].shifted));
    } else {
      w = processVoices<Model>(left, right, s, x, voiceInput<Constant>(cc, 0, i),
                               voiceInput<Constant>(cc, 1, i), shape);
    }
    wet[0][i] = w[0];
    wet[1][i] = w[1];
  }
  splitState(s, left, right);
  voice[0] = left;
  voice[1] = right;
  envelope = follower;
  if constexpr (usesEnvelope(Model)) {
    for (int32_t i = 0; i < frames; ++i) track[i] = followed[i];
  }
}

// "Reverse" (voice_reverse.cpp).
template <bool Constant>
void reversePass(VoiceLocal& voice, ReverseLocal& reverse, int32_t channel, const ChunkControls& cc,
                 float* wet);

}  // namespace echo
