// The per-channel voice kernel: one wet sample of one channel for the chosen
// model, and the write of that channel's delay line.
//
// Each model differs in three places only: where the delay line is read (the
// modulation of the read position), how the feedback signal is shaped, and
// what is returned. Filtering, saturation and quantization act only in the
// feedback path, so the first echo is unfiltered and every repeat passes them
// once more.
//
// The kernel runs on a VoiceLocal, the voice's hot state copied out of its
// EchoVoice for one block and copied back after it, so the state stays in
// registers and nothing aliases the delay memory. The model is a template
// argument: the choice is made once per block, not in every sample.
// [audio thread]
#pragma once

#include <cstdint>

#include "engine/dsp.h"
#include "engine/orvel9.h"

namespace echo {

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

  float modPhase;
  float noiseLevel;
  uint32_t noiseSeed;
  float loResHeld;
  float loResCounter;

  float* pitchLine;
  int32_t pitchMask;
  float pitchMaxSamples;
  int32_t pitchWritePos;
  float pitchPhase;

  float* reverse[2];
  int32_t reverseLength;  // samples in each reverse buffer
  int32_t reverseActive;
  int32_t reverseWritePos;
  int32_t reverseSegment;
  int32_t reversePlayLength;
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
  l.modPhase = v.modPhase;
  l.noiseLevel = v.noiseLevel;
  l.noiseSeed = v.noiseSeed;
  l.loResHeld = v.loResHeld;
  l.loResCounter = v.loResCounter;
  l.pitchLine = v.pitchLine.data();
  l.pitchMask = v.pitchMask;
  l.pitchMaxSamples = static_cast<float>(v.pitchMax);
  l.pitchWritePos = v.pitchWritePos;
  l.pitchPhase = v.pitchPhase;
  l.reverse[0] = v.reverseBuffers[0].data();
  l.reverse[1] = v.reverseBuffers[1].data();
  l.reverseLength = static_cast<int32_t>(v.reverseBuffers[0].size());
  l.reverseActive = v.reverseActive;
  l.reverseWritePos = v.reverseWritePos;
  l.reverseSegment = v.reverseSegment;
  l.reversePlayLength = v.reversePlayLength;
  return l;
}

inline void copyBack(const VoiceLocal& l, EchoVoice& v) {
  v.writePos = l.writePos;
  v.toneState = l.toneState;
  v.lowCutState = l.lowCutState;
  v.modPhase = l.modPhase;
  v.noiseLevel = l.noiseLevel;
  v.noiseSeed = l.noiseSeed;
  v.loResHeld = l.loResHeld;
  v.loResCounter = l.loResCounter;
  v.pitchWritePos = l.pitchWritePos;
  v.pitchPhase = l.pitchPhase;
  v.reverseActive = l.reverseActive;
  v.reverseWritePos = l.reverseWritePos;
  v.reverseSegment = l.reverseSegment;
  v.reversePlayLength = l.reversePlayLength;
}

// One-pole high-pass at the low-cut corner, then one-pole low-pass at the
// tone corner. Both coefficients lie in 0..1, so each state is a running
// average of what it is fed and stays within its inputs' bounds.
inline float bandFilter(VoiceLocal& v, float x) {
  v.lowCutState = std::fma(v.lowCutCoef, x - v.lowCutState, v.lowCutState);
  const float h = x - v.lowCutState;
  v.toneState = std::fma(v.toneCoef, h - v.toneState, v.toneState);
  return v.toneState;
}

// What recirculates is x plus at most +-0.55: the soft limiter bounds the
// write, so the loop cannot run away even at feedback 1.05.
inline float limitedFeedback(float x, float g, float u) {
  return std::fma(0.55f, softClip(g * u / 0.55f), x);
}

inline void feedbackWrite(VoiceLocal& v, float x, float g, float u) {
  v.line[v.writePos] = limitedFeedback(x, g, u);
  v.writePos = (v.writePos + 1) & v.mask;
}

inline float readLine(const VoiceLocal& v, float position) {
  return readDelay(v.line, v.mask, v.writePos, limitPosition(position, 1.0f, v.maxDelaySamples));
}

// The 0.9 softClip(1.25 s) stage of the analog models: +-0.9 beyond
// 1.25 s = +-1.5.
inline float analogSaturate(float s) { return 0.9f * softClip(1.25f * s); }

// One sample's controls, the same for both channels. The model-specific
// values are derived once per sample for both channels (derive<Model>).
struct VoiceControls {
  float delay;       // D, samples, already limited to 8 .. maxDelay - 64
  float feedback;    // g, 0 .. 1.05
  float tweak;       // k, 0 .. 1
  float tweez;       // z, 0 .. 1
  float sampleRate;  // Hz
  float lfoA;        // shared 0.35 Hz phase, turns
  float lfoB;        // shared 0.55 Hz phase
  float lfoC;        // shared 6.3 Hz phase

  // Derived per sample:
  float modRate;      // Hz, voice oscillator of "Sweep Echo", "Analog Mod", "Digital Mod"
  float modDepth;     // samples of read-position swing
  float drive;        // "Tube Echo" U, "Tape Echo" pre-gain
  float bias;         // "Tube Echo" b
  float biasTanh;     // tanhApprox(b), keeps tube(0) = 0
  float tubeNorm;     // 0.7 + 0.3 U
  int32_t headMask;   // "Multi-Head": bit j-1 set when head j plays
  float headNorm;     // sqrt(active heads)
  float quantSteps;   // "Lo-Res" P, steps per unit
  float holdLength;   // "Lo-Res" N, samples per hold
  int32_t semitones;  // "Pitch Echo" n, per repeat
  float pitchWindow;  // W, samples
  float pitchStep;    // window phase increment (1 - rho) / W, turns per sample
};

// "Multi-Head" patterns: head j is silent for the L whose bit is set.
constexpr int32_t kHeadOffMasks[4] = {0x96e, 0x2cd, 0x31b, 0x4b7};

template <int32_t Model>
inline void derive(VoiceControls& c) {
  const float k = c.tweak;
  const float z = c.tweez;
  const float sr = c.sampleRate;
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
    int32_t mask = 0;
    int32_t count = 0;
    for (int32_t j = 0; j < 4; ++j) {
      if (((kHeadOffMasks[j] >> pattern) & 1) == 0) {
        mask |= 1 << j;
        ++count;
      }
    }
    c.headMask = mask;
    c.headNorm = sqrtf(static_cast<float>(count));
  } else if constexpr (Model == kModelSweepEcho) {
    c.modRate = 0.1f * powf(40.0f, k);
    c.modDepth = 10.0f * z * sr * 0.001f;
  } else if constexpr (Model == kModelAnalogMod || Model == kModelDigitalMod) {
    c.modRate = 0.1f * powf(50.0f, k);
    c.modDepth = 4.5f * z * sr * 0.001f;
  } else if constexpr (Model == kModelLoRes) {
    c.quantSteps = exp2f(std::fma(-12.0f, k, 15.0f));
    c.holdLength = static_cast<float>(static_cast<int32_t>(15.0f * z) + 1);
  } else if constexpr (Model == kModelPitchEcho) {
    int32_t n = roundToInt(12.0f * (2.0f * k - 1.0f));
    c.semitones = n;
    if (n != 0) {
      if (n > 12) n = 12;
      if (n < -12) n = -12;
      const float rho = exp2f(static_cast<float>(n) / 12.0f);
      c.pitchWindow = 0.06f * sr;
      c.pitchStep = (1.0f - rho) / c.pitchWindow;
    }
  }
}

// Phase offset of a channel: the right channel's modulation leads by a
// quarter cycle.
inline float channelOffset(int32_t channel) { return channel == 0 ? 0.0f : 0.25f; }

// "Tape Echo" flutter noise: a 32-bit linear congruential generator, uniform
// in -1..1, smoothed by a one-pole.
inline void advanceNoise(VoiceLocal& v) {
  v.noiseSeed = v.noiseSeed * 1664525u + 1013904223u;
  const float n = std::fma(static_cast<float>(v.noiseSeed >> 8), 1.1920929e-7f, -1.0f);
  v.noiseLevel = std::fma(0.0008f, n - v.noiseLevel, v.noiseLevel);
}

inline void advanceModulation(VoiceLocal& v, const VoiceControls& c) {
  v.modPhase = wrapPhase(v.modPhase + c.modRate / c.sampleRate);
}

float pitchEchoVoice(VoiceLocal& v, float x, const VoiceControls& c);
float reverseVoice(VoiceLocal& v, float x, const VoiceControls& c);

// One wet sample of one channel; feeds that channel's buffers.
template <int32_t Model>
inline float processVoice(VoiceLocal& v, int32_t channel, float x, const VoiceControls& c) {
  const float D = c.delay;
  const float g = c.feedback;
  const float phi0 = channelOffset(channel);

  if constexpr (Model == kModelTubeEcho) {
    const float r = readLine(v, D * std::fma(0.0006f, sineTurns(c.lfoA + phi0), 1.0f));
    const float tube = (tanhApprox(std::fma(c.drive, r, c.bias)) - c.biasTanh) / c.tubeNorm;
    feedbackWrite(v, x, g, bandFilter(v, tube));
    return r;
  } else if constexpr (Model == kModelTapeEcho) {
    const float wow =
        std::fma(0.4f, v.noiseLevel,
                 std::fma(0.35f, sineTurns(c.lfoC + phi0), 3.0f * sineTurns(c.lfoB + phi0)));
    const float r = readLine(v, std::fma(c.modDepth, wow, D));
    advanceNoise(v);
    feedbackWrite(v, x, g, bandFilter(v, softClip(c.drive * r)));
    return r;
  } else if constexpr (Model == kModelMultiHead) {
    const float h = 0.25f * D;
    float sum = 0.0f;
    for (int32_t j = 0; j < 4; ++j) {
      if (c.headMask & (1 << j)) {
        float position = static_cast<float>(j + 1) * h;
        if (position < 8.0f) position = 8.0f;
        sum += readLine(v, position);
      }
    }
    const float m = sum / c.headNorm;
    feedbackWrite(v, x, g, softClip(bandFilter(v, 1.05f * m)));
    return m;
  } else if constexpr (Model == kModelSweepEcho) {
    advanceModulation(v, c);
    const float r = readLine(v, std::fma(c.modDepth, sineTurns(v.modPhase + phi0), D));
    feedbackWrite(v, x, g, softClip(bandFilter(v, r)));
    return r;
  } else if constexpr (Model == kModelAnalog) {
    const float r = readLine(v, D);
    feedbackWrite(v, x, g, analogSaturate(bandFilter(v, r)));
    return r;
  } else if constexpr (Model == kModelAnalogMod || Model == kModelDigitalMod) {
    advanceModulation(v, c);
    const float r = readLine(v, std::fma(c.modDepth, sineTurns(v.modPhase + phi0), D));
    const float s = bandFilter(v, r);
    feedbackWrite(v, x, g, Model == kModelAnalogMod ? analogSaturate(s) : s);
    return r;
  } else if constexpr (Model == kModelLoRes) {
    const float r = readLine(v, D);
    const float s = bandFilter(v, r);
    v.loResCounter += 1.0f;
    if (v.loResCounter >= c.holdLength) {
      v.loResCounter = 0.0f;
      v.loResHeld = floorf(std::fma(s, c.quantSteps, 0.5f)) / c.quantSteps;
    }
    feedbackWrite(v, x, g, softClip(v.loResHeld));
    return r;
  } else if constexpr (Model == kModelDigital) {
    const float r = readLine(v, D);
    feedbackWrite(v, x, g, bandFilter(v, r));
    return r;
  } else if constexpr (Model == kModelPitchEcho) {
    return pitchEchoVoice(v, x, c);
  } else if constexpr (Model == kModelReverse) {
    return reverseVoice(v, x, c);
  } else {
    // The plain path: "Ducked", "Auto-Vol" and any model number without a
    // voice of its own.
    const float r = readLine(v, D);
    feedbackWrite(v, x, g, softClip(bandFilter(v, r)));
    return r;
  }
}

}  // namespace echo
