// The echo as a plain frame-by-frame loop: every model written out from its
// formulas, one sample of one channel after the other, with no chunks, no
// lanes and no caches. It keeps state of its own and shares no code with the
// engine's kernel (only the tables of names and divisions, and the scalar
// functions of crmath.h, which their own check covers), so a fault in a pass
// of the engine cannot hide in a helper both would call. The tests
// render the same sessions through it and through Orvel9 and require every
// output sample to be the same bits.
//
// The arithmetic is the engine's: 32-bit float, products and sums fused
// where the engine fuses them (std::fma), the same order of operations and
// the same transcendental functions (crmath's, one at a time).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/models.h"
#include "engine/tables.h"
#include "framework/plugin.h"

namespace enginetest {

class ReferenceEcho {
 public:
  // Sizes the delay memory for the rate and zeroes it; the smoothing
  // coefficients. Positions of the lines and the reverse recording start
  // afresh; every other running value is kept, as the engine's prepare does.
  void prepare(double sampleRate);
  // Clears the memory and the running state; mix, tweak and tweez snap to
  // the plain values given.
  void reset(const float (&plain)[kParamCount]);
  // One block, with the parameters' plain values as the block reads them.
  void process(const float (&plain)[kParamCount], const kiv::ProcessBlock& block);

 private:
  struct Voice {
    std::vector<float> line;
    int32_t mask = 0;
    int32_t maxDelaySamples = 0;
    int32_t writePos = 0;
    std::vector<float> pitchLine;
    int32_t pitchMask = 0;
    int32_t pitchMaxSamples = 0;
    int32_t pitchWritePos = 0;
    float pitchPhase = 0.0f;
    float toneState = 0.0f;
    float lowCutState = 0.0f;
    std::vector<float> reverse[2];
    int32_t reverseActive = 0;
    int32_t reverseWritePos = 0;
    int32_t reverseSegment = 0;
    int32_t reversePlayLength = 0;
    float loResHeld = 0.0f;
    float loResCounter = 0.0f;
    float modPhase = 0.0f;
    float noiseLevel = 0.0f;
    uint32_t noiseSeed = 12345;
  };

  // The wet sample of one channel of the delay-line models, "Pitch Echo" and
  // "Reverse"; it writes that channel's memory.
  float voiceSample(int32_t model, int32_t channel, float x, float D, float g, float k, float z);
  float reverseSample(Voice& v, float x, float D, float g, float z);
  float band(Voice& v, float x) const;
  float readLine(const Voice& v, float position) const;
  void writeLine(Voice& v, float x, float g, float u) const;

  Voice voices_[2];
  float sr_ = 48000.0f;
  float toneCoef_ = 1.0f, lowCutCoef_ = 1.0f;
  float delay_ = 0.0f, delayTarget_ = 0.0f, delayCoef_ = 1.0f;
  float feedback_ = 0.0f, feedbackTarget_ = 0.0f, feedbackCoef_ = 1.0f;
  float mix_ = 0.0f, mixTarget_ = 0.0f, mixCoef_ = 1.0f;
  float tweak_ = 0.0f, tweakTarget_ = 0.0f, tweakCoef_ = 1.0f;
  float tweez_ = 0.0f, tweezTarget_ = 0.0f, tweezCoef_ = 1.0f;
  float lfoA_ = 0.0f, lfoB_ = 0.0f, lfoC_ = 0.0f;
  float envelope_ = 0.0f, duckLevel_ = 0.0f, swellGain_ = 0.0f;
  bool firstBlock_ = true;
};

}  // namespace enginetest
