// Small sample helpers of the echo engine. Everything is 32-bit float; every
// product followed by a sum is written as std::fma, and the flags forbid any
// other contraction, so the three builds round identically. Transcendentals
// come from the C math library in single precision.
//
// All functions are allocation-free and safe on the audio thread.
#pragma once

#include <cmath>
#include <cstdint>

namespace echo {

constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfPi = 1.5707963f;
// 4/27: the cubic of softClip meets +-1 with zero slope at +-1.5.
constexpr float kClipCubic = 0.14814815f;

// Input samples are bounded to +-2^100 before they reach any state. That is
// some 600 dB above full scale, so no signal a host sends is changed, and far
// enough below FLT_MAX (2^128) that the largest gains inside the engine (the
// Lo-Res quantizer's 2^15 steps on a doubled high-pass swing, four summed
// heads, the mix) cannot overflow: the state stays finite for any finite input.
constexpr float kInputLimit = 1.2676506e30f;  // 2^100

// Sample rates outside 1 Hz .. 1 MHz are taken as the nearest end (and a
// rate that is not a number as 1 Hz), so buffer sizes fit a 32-bit index and
// every per-sample increment stays finite.
constexpr double kMinSampleRate = 1.0;
constexpr double kMaxSampleRate = 1.0e6;

inline double usableSampleRate(double rate) {
  if (!(rate >= kMinSampleRate)) return kMinSampleRate;
  if (rate > kMaxSampleRate) return kMaxSampleRate;
  return rate;
}

// 1 at x >= 1.5, -1 at x <= -1.5, else x - 4/27 x^3.
inline float softClip(float x) {
  if (x >= 1.5f) return 1.0f;
  if (x <= -1.5f) return -1.0f;
  return std::fma(-kClipCubic, x * x * x, x);
}

// Rational approximation of tanh; exactly +-1 beyond +-4.97 (tested against
// std::tanh within 2e-4 inside).
inline float tanhApprox(float t) {
  if (t > 4.97f) return 1.0f;
  if (t < -4.97f) return -1.0f;
  const float b = t * t;
  const float num = t * std::fma(b, std::fma(b, 378.0f + b, 17325.0f), 135135.0f);
  const float den = std::fma(b, std::fma(b, std::fma(28.0f, b, 3150.0f), 62370.0f), 135135.0f);
  return num / den;
}

// Linear-interpolated read `d` samples behind `writePos` of a power-of-two
// ring buffer. The slot at writePos is the one about to be written, so d = 1
// is the newest sample. Callers keep 0 <= d <= length - 2 (the masks keep
// every index inside the buffer whatever d is in that range).
inline float readDelay(const float* buffer, int32_t mask, int32_t writePos, float d) {
  const int32_t n = static_cast<int32_t>(d);
  const float f = d - static_cast<float>(n);
  const int32_t j = (writePos - n) & mask;
  const int32_t k = (j - 1) & mask;
  return std::fma(f, buffer[k] - buffer[j], buffer[j]);
}

// Limits a read position to lo .. hi, lower limit first; a NaN lands on lo,
// so a position can never turn into an index outside the buffer.
inline float limitPosition(float p, float lo, float hi) {
  if (!(p >= lo)) p = lo;
  if (!(p <= hi)) p = hi;
  return p;
}

// A phase in turns reduced by its floor to [0, 1).
inline float wrapPhase(float phase) { return phase - floorf(phase); }

// sin of a phase counted in turns.
inline float sineTurns(float phase) { return sinf(kTwoPi * wrapPhase(phase)); }

// One step of a one-pole smoother: glide toward the target, snap once closer
// than 1e-6.
inline float smoothStep(float current, float target, float coef) {
  current = std::fma(coef, target - current, current);
  if (std::fabs(target - current) < 1e-6f) current = target;
  return current;
}

// Per-sample coefficient of a smoother with a time constant in seconds:
// 1 (no glide) when the constant is one sample or less.
inline float smoothingCoefficient(float sampleRate, float seconds) {
  const float t = sampleRate * seconds;
  if (t <= 1.0f) return 1.0f;
  return 1.0f - expf(-1.0f / t);
}

// Coefficient of a one-pole filter with its corner at `hz`: 1 - e^-w with
// w = 2 pi hz / sr, w never below 0 and the result never above 1.
inline float cornerCoefficient(float hz, float sampleRate) {
  float w = kTwoPi * hz / sampleRate;
  if (!(w > 0.0f)) w = 0.0f;
  const float c = 1.0f - expf(-w);
  return c > 1.0f ? 1.0f : c;
}

// Nearest integer, halves away from zero (parameter values are in range).
inline int32_t roundToInt(float x) { return static_cast<int32_t>(lroundf(x)); }

// An input sample as the engine takes it: a non-finite sample is silence.
inline float finiteOrZero(float x) { return std::isfinite(x) ? x : 0.0f; }

// A finite sample bounded to +-kInputLimit before it reaches any state.
inline float boundInput(float x) {
  return x > kInputLimit ? kInputLimit : (x < -kInputLimit ? -kInputLimit : x);
}

}  // namespace echo
