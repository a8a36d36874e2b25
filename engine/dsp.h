// Small sample helpers of the echo engine. Everything is 32-bit float; every
// product followed by a sum is written as std::fma, and the flags forbid any
// other contraction, so the three builds round identically. Sines, cosines,
// exponentials and powers are the engine's own (crmath.h), never the C
// library's, so the sound is the same on every device's C library.
//
// All functions are allocation-free and safe on the audio thread. The
// per-sample ones are always inlined: as calls they would move the caller's
// running state out of registers around every call.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine/pair.h"
#include "framework/crmath.h"

namespace echo {

// The engine's own transcendental functions.
namespace crmath = kiv::crmath;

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

// 1 at x >= 1.5, -1 at x <= -1.5, else x - 4/27 x^3. For one sample
// (float) or both channels (Pair); the cubic is computed either way and the
// limits chosen after, which gives the same values as branching.
template <typename T>
[[gnu::always_inline]] inline T softClip(T x) {
  if constexpr (std::is_same_v<T, Pair> || std::is_same_v<T, Quad>) {
    // The cubic is exactly +-1 at +-1.5, so where the vector unit limits
    // with two instructions the limits may come first. (For both channels,
    // or for four frames of one.)
    const T c = clampOf(x, T(-1.5f), T(1.5f));
    return fmaOf(T(-kClipCubic), c * c * c, c);
  }
  const T cubic = fmaOf(T(-kClipCubic), x * x * x, x);
  return select(x >= 1.5f, T(1.0f), select(x <= -1.5f, T(-1.0f), cubic));
}

// Rational approximation of tanh; exactly +-1 beyond +-4.97 (tested against
// std::tanh within 2e-4 inside). Float or Pair, as softClip.
template <typename T>
[[gnu::always_inline]] inline T tanhApprox(T t) {
  const T b = t * t;
  const T num = t * fmaOf(b, fmaOf(b, 378.0f + b, T(17325.0f)), T(135135.0f));
  const T den = fmaOf(b, fmaOf(b, fmaOf(T(28.0f), b, T(3150.0f)), T(62370.0f)), T(135135.0f));
  // (|t| > 4.97 is t > 4.97 or t < -4.97, where the result is 1 with t's
  // sign; a NaN fails both, as it fails each.)
  return select(magnitudeOf(t) > 4.97f, signedOne(t), num / den);
}

// One step of a one-pole low-pass: state + coef (x - state), rounded once.
// With coef in 0..1 the state is a running average of what it is fed. For
// one channel (float) or both (Pair).
template <typename T>
[[gnu::always_inline]] inline T onePole(T state, T coef, T x) {
  return fmaOf(coef, x - state, state);
}

// A one-pole high-pass at the low-cut corner, then a one-pole low-pass at the
// tone corner; each state stays within its inputs' bounds.
template <typename T>
[[gnu::always_inline]] inline T bandFilter(T& lowCutState, T& toneState, T lowCutCoef, T toneCoef,
                                           T x) {
  lowCutState = onePole(lowCutState, lowCutCoef, x);
  const T h = x - lowCutState;
  toneState = onePole(toneState, toneCoef, h);
  return toneState;
}

// The soft limiter of a write into a memory: x + limit softClip(g u /
// limit), x plus at most +-limit, so the loop cannot run away even at
// feedback 1.05 (the models' limits are their kWriteLimit).
template <typename T>
[[gnu::always_inline]] inline T limitedFeedback(T x, T g, T u, float limit) {
  return fmaOf(T(limit), softClip(g * u / limit), x);
}

// A read position split into its whole samples and the fraction between
// the slot they reach and the one before it.
struct SplitPosition {
  int32_t whole;
  float fraction;
};
[[gnu::always_inline]] inline SplitPosition splitPosition(float d) {
  const int32_t n = static_cast<int32_t>(d);
  return SplitPosition{n, d - static_cast<float>(n)};
}

// The two slots of a power-of-two ring buffer that a read `whole` samples
// behind `writePos` interpolates between: `newer`, then the one before it.
struct RingSlots {
  int32_t newer;
  int32_t older;
};
[[gnu::always_inline]] inline RingSlots ringSlots(int32_t mask, int32_t writePos, int32_t whole) {
  const int32_t j = (writePos - whole) & mask;
  return RingSlots{j, (j - 1) & mask};
}

// The linear interpolation of every read of a ring buffer: from `newer`
// toward `older` by `fraction`, rounded once. For one sample or a vector of
// them.
template <typename T>
[[gnu::always_inline]] inline T interpolate(T fraction, T newer, T older) {
  return fmaOf(fraction, older - newer, newer);
}

// Linear-interpolated read `d` samples behind `writePos` of a power-of-two
// ring buffer. The slot at writePos is the one about to be written, so d = 1
// is the newest sample. Callers keep 0 <= d <= length - 2 (the masks keep
// every index inside the buffer whatever d is in that range).
[[gnu::always_inline]] inline float readDelay(const float* buffer, int32_t mask, int32_t writePos,
                                              float d) {
  const int32_t n = static_cast<int32_t>(d);
  const float f = d - static_cast<float>(n);
  const int32_t j = (writePos - n) & mask;
  const int32_t k = (j - 1) & mask;
  return interpolate(f, buffer[j], buffer[k]);
}

// The same bits (+0 and -0 differ): what was computed from one value holds
// for the other.
[[gnu::always_inline]] inline bool sameBits(float a, float b) {
  uint32_t x, y;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x == y;
}

// Limits a read position to lo .. hi, lower limit first; a NaN lands on lo,
// so a position can never turn into an index outside the buffer.
[[gnu::always_inline]] inline float limitPosition(float p, float lo, float hi) {
  if (!(p >= lo)) p = lo;
  if (!(p <= hi)) p = hi;
  return p;
}

// Nearest integer, halves away from zero, as lroundf, without a call; for
// |x| < 2^31 (the callers' values are a few dozen at most). Below 2^23 the
// fraction x - trunc(x) is exact, so the half is decided exactly; from 2^23
// up every float is integral.
[[gnu::always_inline]] inline int32_t roundHalfAway(float x) {
  const int32_t n = static_cast<int32_t>(x);
  const float fraction = x - static_cast<float>(n);
  if (fraction >= 0.5f) return n + 1;
  if (fraction <= -0.5f) return n - 1;
  return n;
}

// A phase in turns reduced by its floor to [0, 1). The phases advance by less
// than a turn per sample, so the value is nearly always in (0, 2), where the
// floor is 0 or 1 and the same subtraction needs no rounding step.
[[gnu::always_inline]] inline float wrapPhase(float phase) {
  if (phase > 0.0f && phase < 1.0f) return phase;
  if (phase >= 1.0f && phase < 2.0f) return phase - 1.0f;
  return phase - floorFloat(phase);
}

// Phases in the lanes of a Quad, each moved on by its step: in each lane
// what wrapPhase(phase + step) gives, while phasesInTurn holds: every phase
// in [0, 1] and every step in [0, 1). A step then lands in [0, 2), where
// wrapPhase is the one subtraction at 1 or none (at 0 it gives 0 - 0).
[[gnu::always_inline]] inline Quad advancePhases(Quad phase, Quad step) {
  // (A sum of non-negative floats, compared as such.)
  const Quad x = phase + step;
  return select(atLeastNonNegative(x, 1.0f), x - 1.0f, x);
}
inline bool phasesInTurn(Quad phase, Quad step) {
  const QuadInts inTurn = (phase >= 0.0f) & (phase <= 1.0f) & (step >= 0.0f) & (step < 1.0f);
  return !anyLane(~inTurn);
}

// The arguments of the sines of phases counted in turns, 2 pi
// wrapPhase(phase + offset), for frames 0 .. frames - 1, the phases those
// of quads(i) (frames i .. i + 3) and of one(i). Computed apart from the
// sines, so the loop of the sines holds little else. Four frames at a time
// on every build: the phases the engine keeps are wrapPhase's or
// advancePhases's results, all in [0, 1], and the offsets are 0 and a
// quarter turn, so advancePhases gives wrapPhase's bits in every lane.
template <class Quads, class One>
[[gnu::always_inline]] inline void sineArgumentsOf(float offset, int32_t frames, float* out,
                                                   Quads quads, One one) {
  int32_t i = 0;
  const Quad shift = quadOf(offset), turn = quadOf(kTwoPi);
  for (; i + 4 <= frames; i += 4) storeQuad(out + i, turn * advancePhases(quads(i), shift));
  for (; i < frames; ++i) out[i] = kTwoPi * wrapPhase(one(i) + offset);
}

// Of phases one to a frame.
inline void sineArguments(const float* phase, float offset, int32_t frames, float* out) {
  sineArgumentsOf(
      offset, frames, out, [&](int32_t i) { return loadQuad(phase + i); },
      [&](int32_t i) { return phase[i]; });
}

// Of lane Lane of phases kept four to a frame (phases[i][Lane] frame i's):
// four frames' lanes taken apart as they are loaded.
template <int32_t Lane>
inline void sineArguments(const float (*phases)[4], float offset, int32_t frames, float* out) {
  sineArgumentsOf(
      offset, frames, out, [&](int32_t i) { return loadColumn<Lane>(phases + i); },
      [&](int32_t i) { return phases[i][Lane]; });
}

// The sines (cosine false) or cosines (true) of frames 0 .. frames - 1 of a
// chunk's arguments, each in [0, kTwoPi], into out: four at a time in lanes
// where kFourLaneSines, the rest one by one; either way each has the bits
// of crmath::sin or crmath::cos.
template <bool Cosine>
[[gnu::always_inline]] inline void sinesOf(const float* x, int32_t frames, float* out) {
  int32_t i = 0;
  for (; kFourLaneSines && i + 4 <= frames; i += 4) {
    if constexpr (Cosine) {
      crmath::cos4(x + i, out + i);
    } else {
      crmath::sin4(x + i, out + i);
    }
  }
  for (; i < frames; ++i) out[i] = Cosine ? crmath::cos(x[i]) : crmath::sin(x[i]);
}

// One frame of the input follower: it rises toward the louder channel's
// magnitude at 0.02 per sample and falls at 0.0008. (Its step is a chain of a
// comparison, a subtraction and a fused step from one frame to the next, so
// it runs in a loop with enough other work to cover that wait.)
constexpr float kFollowerRise = 0.02f;
constexpr float kFollowerFall = 0.0008f;
[[gnu::always_inline]] inline float followInput(float envelope, float magnitudeL,
                                                float magnitudeR) {
  const float peak = largerOf(magnitudeL, magnitudeR);
  return onePole(envelope, peak > envelope ? kFollowerRise : kFollowerFall, peak);
}

// One step of a one-pole smoother: glide toward the target, snap once closer
// than 1e-6 or once the step leaves the value where it was. The second rule
// ends the delay's glides: in samples (hundreds to 100 000 and more) a
// float's spacing is far above 1e-6, and with the delay's small coefficient
// the step coef (target - current) rounds away to nothing while the value is
// still short of the target, so the glide would stall a hair off it for good
// and never count as settled. The jump is then smaller than the smallest
// step the float could take; a glide that still moves is as before. A
// control that has reached its target stays on it exactly (the step from
// there lands on the target again), so a settled control costs one
// comparison. Targets are finite; coefficients lie in 0..1.
constexpr float kSnapDistance = 1e-6f;
[[gnu::always_inline]] inline float smoothStep(float current, float target, float coef) {
  if (current == target) return target;
  const float next = onePole(current, coef, target);
  if (next == current || std::fabs(target - next) < kSnapDistance) return target;
  return next;
}

// A smoothed control: its current value, the target it glides to and the
// per-sample coefficient of the glide.
struct Smoother {
  float current;
  float target;
  float coef;
  [[gnu::always_inline]] void step() { current = smoothStep(current, target, coef); }
  [[gnu::always_inline]] bool settled() const { return current == target; }
};

// Per-sample coefficient of a smoother with a time constant in seconds:
// 1 (no glide) when the constant is one sample or less.
inline float smoothingCoefficient(float sampleRate, float seconds) {
  const float t = sampleRate * seconds;
  if (t <= 1.0f) return 1.0f;
  return 1.0f - crmath::exp(-1.0f / t);
}

// Coefficient of a one-pole filter with its corner at `hz`: 1 - e^-w with
// w = 2 pi hz / sr, w never below 0 and the result never above 1.
inline float cornerCoefficient(float hz, float sampleRate) {
  float w = kTwoPi * hz / sampleRate;
  if (!(w > 0.0f)) w = 0.0f;
  const float c = 1.0f - crmath::exp(-w);
  return c > 1.0f ? 1.0f : c;
}

// Nearest integer, halves away from zero (parameter values are in range).
inline int32_t roundToInt(float x) { return static_cast<int32_t>(lroundf(x)); }

// An input sample as the engine takes it: a non-finite sample is silence.
[[gnu::always_inline]] inline float finiteOrZero(float x) { return std::isfinite(x) ? x : 0.0f; }

// A finite sample bounded to +-kInputLimit before it reaches any state.
[[gnu::always_inline]] inline float boundInput(float x) {
  return x > kInputLimit ? kInputLimit : (x < -kInputLimit ? -kInputLimit : x);
}

}  // namespace echo
