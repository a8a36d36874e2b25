// The echo as a plain frame-by-frame loop: every model written out from its
// formula (one file each in this folder), one sample of one channel after
// the other, with no chunks, no lanes and no caches. It keeps state of its
// own and shares no code with the engine's block machinery (only the tables
// of names and divisions, and the scalar functions of crmath.h, which their
// own check covers), so a fault in a pass of the engine cannot hide in a
// helper both would call. The tests render the same sessions through it and
// through Orvel9 and require every output sample to be the same bits.
#pragma once

#include <cstdint>

#include "engine/tables.h"
#include "framework/plugin.h"
#include "tests/engine/reference/common.h"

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
  // A model the reference has no formula for writes no output.
  void process(const float (&plain)[kParamCount], const kiv::ProcessBlock& block);

 private:
  reference::EchoState echo_;
  float sr_ = 48000.0f;
  float toneCoef_ = 1.0f, lowCutCoef_ = 1.0f;
  float delay_ = 0.0f, delayTarget_ = 0.0f, delayCoef_ = 1.0f;
  float feedback_ = 0.0f, feedbackTarget_ = 0.0f, feedbackCoef_ = 1.0f;
  float mix_ = 0.0f, mixTarget_ = 0.0f, mixCoef_ = 1.0f;
  float tweak_ = 0.0f, tweakTarget_ = 0.0f, tweakCoef_ = 1.0f;
  float tweez_ = 0.0f, tweezTarget_ = 0.0f, tweezCoef_ = 1.0f;
  float lfoA_ = 0.0f, lfoB_ = 0.0f, lfoC_ = 0.0f;
  float envelope_ = 0.0f;
  bool firstBlock_ = true;
};

}  // namespace enginetest
