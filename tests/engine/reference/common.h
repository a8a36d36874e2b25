// What a model of the frame-by-frame reference is written with: the state of
// the echo (both channels' memories and every running value a model keeps),
// one frame's inputs and controls, and the plain vocabulary of the formulas
// (clips, the one-pole band, interpolated reads, the line write). A model is
// a file of its own under tests/engine/reference/, named like its engine
// header: its filter corners and its frame, in the few lines of its formula.
// The loop around the models (smoothing, oscillators, input bounds, mix) is
// in common.cpp.
//
// The arithmetic is the engine's: 32-bit float, products and sums fused
// where the engine fuses them (std::fma), the same order of operations and
// the same transcendental functions (crmath's, one at a time). None of it is
// shared with the engine's block machinery.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "framework/crmath.h"

namespace enginetest::reference {

namespace crmath = kiv::crmath;

constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfPi = 1.5707963f;

// One channel's memory and running values. The echo keeps them across model
// changes, as the engine does: a model uses the fields of its sound and
// leaves the others as they are.
struct Voice {
  std::vector<float> line;  // the delay line, a power of two long
  int32_t mask = 0;
  int32_t maxDelaySamples = 0;
  int32_t writePos = 0;
  std::vector<float> pitchLine;  // "Pitch Echo": the shifter's own line
  int32_t pitchMask = 0;
  int32_t pitchMaxSamples = 0;
  int32_t pitchWritePos = 0;
  float pitchPhase = 0.0f;
  float toneState = 0.0f;
  float lowCutState = 0.0f;
  std::vector<float> reverse[2];  // "Reverse": the segment recording and the one playing
  int32_t reverseActive = 0;
  int32_t reverseWritePos = 0;
  int32_t reverseSegment = 0;
  int32_t reversePlayLength = 0;
  float loResHeld = 0.0f;  // "Lo-Res"
  float loResCounter = 0.0f;
  float modPhase = 0.0f;    // the voice's own oscillator, turns
  float noiseLevel = 0.0f;  // "Tape Echo"'s smoothed flutter noise
  uint32_t noiseSeed = 12345;
};

struct EchoState {
  Voice voices[2];
  float duckLevel = 0.0f;  // "Ducked"
  float swellGain = 0.0f;  // "Auto-Vol"
};

// One frame as the models see it.
struct Frame {
  float x[2];              // the echo's input: finite, within +-2^100
  float D;                 // the smoothed delay, samples, within 8 .. the line's reach
  float g, k, z;           // smoothed feedback gain, tweak and tweez (0..1)
  float mix;               // smoothed mix, 0..1
  float sr;                // the block's rate
  float envelope;          // the input follower, both channels' peak
  float lfoA, lfoB, lfoC;  // the shared oscillators, 0.35, 0.55 and 6.3 Hz, turns
  float toneCoef, lowCutCoef;
};

// What a model hands the mix: the wet pair and the gains dry and wet meet
// with (dry 1, wet the mix unless the model says otherwise).
struct Out {
  float wet[2];
  float dryGain;
  float wetGain;
};

struct Corners {
  float toneHz, lowCutHz;
};

// A model of the reference: its name (the engine's "model" choice it
// renders), its corners from the block's tweak k and tweez z, and its frame.
struct Model {
  const char* name;
  Corners (*corners)(float k, float z);
  void (*frame)(EchoState& e, const Frame& f, Out& out);
};

// The reference's models, in no particular order (common.cpp lists them).
const std::vector<const Model*>& models();
// The model of that name, or null.
const Model* modelNamed(const char* name);

// ---------------------------------------------------------------------------
// The vocabulary.

// 1 at x >= 1.5, -1 at x <= -1.5, else x - 4/27 x^3.
inline float softClip(float x) {
  if (x >= 1.5f) return 1.0f;
  if (x <= -1.5f) return -1.0f;
  return std::fma(-0.14814815f, x * x * x, x);
}

// A rational tanh, 1 beyond +-4.97.
inline float tanhApprox(float t) {
  if (t > 4.97f) return 1.0f;
  if (t < -4.97f) return -1.0f;
  const float b = t * t;
  const float num = t * std::fma(b, std::fma(b, 378.0f + b, 17325.0f), 135135.0f);
  const float den = std::fma(b, std::fma(b, std::fma(28.0f, b, 3150.0f), 62370.0f), 135135.0f);
  return num / den;
}

// A phase in turns reduced by its floor to [0, 1).
inline float wrap(float phase) { return phase - std::floor(phase); }

// S(phase): the sine of a phase counted in turns.
inline float sineOfTurns(float phase) { return crmath::sin(kTwoPi * wrap(phase)); }

// The right channel's oscillators run a quarter of a turn ahead.
inline float quarterOf(int32_t channel) { return channel == 0 ? 0.0f : 0.25f; }

// p held to [lo, hi]; a NaN becomes lo.
inline float limit(float p, float lo, float hi) {
  if (!(p >= lo)) p = lo;
  if (!(p <= hi)) p = hi;
  return p;
}

// Linear-interpolated read d samples behind writePos; d = 1 is the newest.
inline float readDelay(const std::vector<float>& buffer, int32_t mask, int32_t writePos, float d) {
  const int32_t n = static_cast<int32_t>(d);
  const float f = d - static_cast<float>(n);
  const int32_t j = (writePos - n) & mask;
  const int32_t k = (j - 1) & mask;
  return std::fma(f, buffer[static_cast<size_t>(k)] - buffer[static_cast<size_t>(j)],
                  buffer[static_cast<size_t>(j)]);
}

// The line read at a position held to 1 .. the line's reach.
inline float readLine(const Voice& v, float position) {
  const float p = limit(position, 1.0f, static_cast<float>(v.maxDelaySamples));
  return readDelay(v.line, v.mask, v.writePos, p);
}

// One-pole high-pass at the low-cut corner, then one-pole low-pass at the
// tone corner.
inline float band(Voice& v, const Frame& f, float x) {
  v.lowCutState = std::fma(f.lowCutCoef, x - v.lowCutState, v.lowCutState);
  const float h = x - v.lowCutState;
  v.toneState = std::fma(f.toneCoef, h - v.toneState, v.toneState);
  return v.toneState;
}

// The line gets x + 0.55 softClip(g u / 0.55): bounded to x +- 0.55, so the
// loop cannot run away at any feedback.
inline void writeLine(Voice& v, float x, float g, float u) {
  v.line[static_cast<size_t>(v.writePos)] = std::fma(0.55f, softClip(g * u / 0.55f), x);
  v.writePos = (v.writePos + 1) & v.mask;
}

// The models whose channels meet only in the controls: channel 0, then
// channel 1, through the same voice formula.
template <class Channel>
void eachChannel(EchoState& e, const Frame& f, Out& out, Channel channel) {
  for (int32_t ch = 0; ch < 2; ++ch) out.wet[ch] = channel(e.voices[ch], f, ch);
}

// The voice's own oscillator at rateHz, read at D + depth S(phase), the
// right channel a quarter turn ahead ("Sweep Echo", "Analog Mod", "Digital
// Mod").
inline float readOwnOscillator(Voice& v, const Frame& f, int32_t ch, float rateHz, float depth) {
  v.modPhase = wrap(v.modPhase + rateHz / f.sr);
  return readLine(v, std::fma(depth, sineOfTurns(v.modPhase + quarterOf(ch)), f.D));
}

}  // namespace enginetest::reference
