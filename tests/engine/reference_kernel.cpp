// The frame-by-frame echo of reference_kernel.h.
#include "tests/engine/reference_kernel.h"

#include <algorithm>
#include <cmath>

#include "framework/crmath.h"

namespace enginetest {

namespace {

namespace crmath = kiv::crmath;

constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfPi = 1.5707963f;
// Well under the float maximum near 2^128, so the sum of two bounded channels taken by the
// mono-fed models stays finite.
constexpr float kInputLimit = 1.2676506e30f;  // 2^100

// 1 at x >= 1.5, -1 at x <= -1.5, else x - 4/27 x^3.
float softClip(float x) {
  // The cubic meets the flat parts without a step or a kink: at 1.5 it gives 1.5 - 4/27 x 3.375 =
  // 1 and its slope there is 0. NaN fails both tests and comes out as NaN.
  if (x >= 1.5f) return 1.0f;
  if (x <= -1.5f) return -1.0f;
  return std::fma(-0.14814815f, x * x * x, x);
}

// A rational approximation of tanh. Its numerator is one degree higher than its denominator, so
// beyond about 4.97, where the quotient reaches 1, it would go on growing; the two early returns
// hold it at +-1.
float tanhApprox(float t) {
  if (t > 4.97f) return 1.0f;
  if (t < -4.97f) return -1.0f;
  const float b = t * t;
  const float num = t * std::fma(b, std::fma(b, 378.0f + b, 17325.0f), 135135.0f);
  const float den = std::fma(b, std::fma(b, std::fma(28.0f, b, 3150.0f), 62370.0f), 135135.0f);
  return num / den;
}

// A phase in turns reduced by its floor to [0, 1).
float wrap(float phase) { return phase - std::floor(phase); }

// S(phase): the sine of a phase counted in turns.
float sineOfTurns(float phase) { return crmath::sin(kTwoPi * wrap(phase)); }

// Linear-interpolated read d samples behind writePos; d = 1 is the newest.
float readDelay(const std::vector<float>& buffer, int32_t mask, int32_t writePos, float d) {
  // d = 8.25 gives 0.75 of the sample 8 back plus 0.25 of the one 9 back. The mask also wraps
  // negative indices, as in (3 - 8) & 15 = 11, which needs a power-of-two length. d must be at
  // least 1, because the slot at writePos still holds the oldest sample.
  const int32_t n = static_cast<int32_t>(d);
  const float f = d - static_cast<float>(n);
  const int32_t j = (writePos - n) & mask;
  const int32_t k = (j - 1) & mask;
  return std::fma(f, buffer[static_cast<size_t>(k)] - buffer[static_cast<size_t>(j)],
                  buffer[static_cast<size_t>(j)]);
}

// The comparisons are negated so that NaN fails the first one and becomes lo, which keeps it from
// reaching the index conversion in readDelay.
float limit(float p, float lo, float hi) {
  if (!(p >= lo)) p = lo;
  if (!(p <= hi)) p = hi;
  return p;
}

// The snap within 1e-6 ends the exponential approach on the exact target. A coefficient of 1 gets
// there in one step.
float smooth(float current, float target, float coef) {
  current = std::fma(coef, target - current, current);
  if (std::fabs(target - current) < 1e-6f) current = target;
  return current;
}

// After the given time 1/e of the distance is left: 0.025 s at 48 kHz is t = 1200 and a
// coefficient near 0.00083. A time of one sample or less jumps straight to the target.
float smoothingCoefficient(float sr, float seconds) {
  const float t = sr * seconds;
  return t <= 1.0f ? 1.0f : 1.0f - crmath::exp(-1.0f / t);
}

// 3500 Hz at 48 kHz gives w = 0.458 and a coefficient near 0.37. A negative or NaN w becomes 0,
// which freezes the filter state instead of making it unstable.
float cornerCoefficient(float hz, float sr) {
  float w = kTwoPi * hz / sr;
  if (!(w > 0.0f)) w = 0.0f;
  return std::min(1.0f - crmath::exp(-w), 1.0f);
}

// The buffers are indexed with length - 1 as a mask, so the length has to be a power of two: 21602
// samples give 32768.
int32_t powerOfTwoAtLeast(int32_t samples) {
  int32_t length = 16;
  while (length < samples) length *= 2;
  return length;
}

// Tone and low-cut corners in Hz from the block's tweak k and tweez z.
void corners(int32_t model, float k, float z, float& toneHz, float& lowCutHz) {
  // These are raw corners; process() bounds them for the sample rate before it turns them into
  // coefficients.
  switch (model) {
    case kModelTubeEcho:
      toneHz = std::fma(7000.0f, z, 1800.0f), lowCutHz = 60.0f;
      return;
    case kModelTapeEcho:
      toneHz = std::fma(-6500.0f, z, 9000.0f), lowCutHz = std::fma(200.0f, z, 40.0f);
      return;
    case kModelMultiHead:
      toneHz = std::fma(-5500.0f, z, 9000.0f), lowCutHz = 60.0f;
      return;
    case kModelSweepEcho:
      toneHz = 3500.0f, lowCutHz = 80.0f;
      return;
    case kModelAnalog:
      toneHz = std::fma(6500.0f, z, 1500.0f), lowCutHz = 30.0f * crmath::exp2(4.0f * k);
      return;
    case kModelAnalogMod:
      toneHz = 4200.0f, lowCutHz = 70.0f;
      return;
    case kModelLoRes:
      toneHz = 9000.0f, lowCutHz = 40.0f;
      return;
    case kModelDigital:
      // The fixed 2000 Hz at z = 0 equals the formula's own value there, 20000 x 0.1, so the tone
      // is continuous; z = 1 gives 20000 Hz.
      toneHz = z > 0.0f ? 20000.0f * crmath::pow(0.1f, 1.0f - z) : 2000.0f;
      lowCutHz = 20.0f * crmath::pow(40.0f, k);
      return;
    case kModelDigitalMod:
      toneHz = 12000.0f, lowCutHz = 40.0f;
      return;
    case kModelDualDelay:
      toneHz = 9000.0f, lowCutHz = 50.0f;
      return;
    case kModelPingPong:
      toneHz = std::fma(10500.0f, z, 1500.0f), lowCutHz = 60.0f;
      return;
    case kModelPitchEcho:
      toneHz = std::fma(9000.0f, z, 1800.0f), lowCutHz = 60.0f;
      return;
    case kModelReverse:
      // The tone follows k here because reverseSample uses z for the share of forward playback.
      toneHz = std::fma(10500.0f, k, 1500.0f), lowCutHz = 60.0f;
      return;
    case kModelDucked:
      toneHz = 10000.0f, lowCutHz = 50.0f;
      return;
    case kModelAutoVol:
      toneHz = 8000.0f, lowCutHz = 50.0f;
      return;
    default:
      toneHz = 12000.0f, lowCutHz = 30.0f;
      return;
  }
}

// "Multi-Head": head j is off in pattern L when bit L of mask j - 1 is set.
constexpr int32_t kHeadOff[4] = {0x96e, 0x2cd, 0x31b, 0x4b7};
// The second tap's delay as a share of D, picked by tweak in seven equal steps.
constexpr float kDualRatios[7] = {0.25f, 0.3333f, 0.5f, 0.6667f, 0.75f, 0.875f, 1.0f};

}  // namespace

void ReferenceEcho::prepare(double sampleRate) {
  double rate = sampleRate;
  // Written as a negation so that a NaN rate becomes 1 too.
  if (!(rate >= 1.0)) rate = 1.0;
  if (rate > 1.0e6) rate = 1.0e6;
  // 2.7 s leaves headroom above the 2.5 s that process() allows for the delay time, so modulation
  // can swing past it: at 48 kHz, 129600 against 120000 samples.
  const int32_t maxDelay = static_cast<int32_t>(rate * 2.7);
  const int32_t pitchMax = static_cast<int32_t>(rate * 0.15);
  for (Voice& v : voices_) {
    // The interpolated read at the longest delay touches the sample one further back, hence the
    // two extra slots.
    const int32_t length = powerOfTwoAtLeast(maxDelay + 2);
    const int32_t pitchLength = powerOfTwoAtLeast(pitchMax + 2);
    v.line.assign(static_cast<size_t>(length), 0.0f);
    v.mask = length - 1;
    v.maxDelaySamples = maxDelay;
    v.writePos = 0;
    v.pitchLine.assign(static_cast<size_t>(pitchLength), 0.0f);
    v.pitchMask = pitchLength - 1;
    v.pitchMaxSamples = pitchMax;
    v.pitchWritePos = 0;
    v.pitchPhase = 0.0f;
    for (std::vector<float>& r : v.reverse) r.assign(static_cast<size_t>(maxDelay) + 8, 0.0f);
    v.reverseActive = v.reverseWritePos = v.reverseSegment = v.reversePlayLength = 0;
  }
  const float sr = static_cast<float>(rate);
  // These coefficients and the buffer sizes hold for the prepared rate. A block that announces
  // another rate changes sr_ but not them.
  delayCoef_ = smoothingCoefficient(sr, 0.11f);
  feedbackCoef_ = mixCoef_ = smoothingCoefficient(sr, 0.025f);
  tweakCoef_ = tweezCoef_ = smoothingCoefficient(sr, 0.03f);
  sr_ = sr;
}

void ReferenceEcho::reset(const float (&plain)[kParamCount]) {
  // noiseSeed is not among the cleared values, so the noise sequence runs on across a reset.
  for (Voice& v : voices_) {
    std::fill(v.line.begin(), v.line.end(), 0.0f);
    std::fill(v.pitchLine.begin(), v.pitchLine.end(), 0.0f);
    for (std::vector<float>& r : v.reverse) std::fill(r.begin(), r.end(), 0.0f);
    v.writePos = v.pitchWritePos = 0;
    v.reverseActive = v.reverseWritePos = v.reverseSegment = v.reversePlayLength = 0;
    v.pitchPhase = v.toneState = v.lowCutState = 0.0f;
    v.loResHeld = v.loResCounter = v.modPhase = v.noiseLevel = 0.0f;
  }
  // The delay depends on the next block's tempo and rate, so delay_ and feedback_ can't snap here;
  // the flag makes process() do it.
  firstBlock_ = true;
  mix_ = mixTarget_ = plain[kParamMix] * 0.01f;
  tweak_ = tweakTarget_ = plain[kParamTweak] * 0.01f;
  tweez_ = tweezTarget_ = plain[kParamTweez] * 0.01f;
  lfoA_ = lfoB_ = lfoC_ = 0.0f;
  envelope_ = duckLevel_ = swellGain_ = 0.0f;
}

// One-pole high-pass at the low-cut corner, then one-pole low-pass at the
// tone corner.
float ReferenceEcho::band(Voice& v, float x) const {
  // The state is updated first and h is taken from the new value, so the order matters to the last
  // bit. A call advances both filters by one sample, so a voice may be filtered only once per
  // frame.
  v.lowCutState = std::fma(lowCutCoef_, x - v.lowCutState, v.lowCutState);
  const float h = x - v.lowCutState;
  v.toneState = std::fma(toneCoef_, h - v.toneState, v.toneState);
  return v.toneState;
}

// Modulation can push the position out of range: D = 240 with a swing of -480 samples gives -240,
// which is read as 1.
float ReferenceEcho::readLine(const Voice& v, float position) const {
  const float p = limit(position, 1.0f, static_cast<float>(v.maxDelaySamples));
  return readDelay(v.line, v.mask, v.writePos, p);
}

// The line gets x + 0.55 softClip(g u / 0.55).
void ReferenceEcho::writeLine(Voice& v, float x, float g, float u) const {
  // Dividing by 0.55 before the clip and multiplying after it leaves small feedback at gain g and
  // bounds it at 0.55: g u = 0.3 adds about 0.287. Callers read before this call, since it moves
  // writePos and with it the meaning of a delay.
  v.line[static_cast<size_t>(v.writePos)] = std::fma(0.55f, softClip(g * u / 0.55f), x);
  v.writePos = (v.writePos + 1) & v.mask;
}

float ReferenceEcho::voiceSample(int32_t model, int32_t channel, float x, float D, float g, float k,
                                 float z) {
  Voice& v = voices_[channel];
  // The right channel reads the oscillators a quarter turn ahead of the left.
  const float offset = channel == 0 ? 0.0f : 0.25f;
  const float sr = sr_;
  switch (model) {
    case kModelTubeEcho: {
      const float r = readLine(v, D * std::fma(0.0006f, sineOfTurns(lfoA_ + offset), 1.0f));
      const float drive = std::fma(7.0f, k, 1.0f);
      const float bias = 0.18f * k;
      // Subtracting tanh(bias) makes silence in give silence out, so the bias puts no offset into
      // the loop. The divisor offsets the gain of the drive: 1 at k = 0, 3.1 at k = 1, where the
      // drive is 8.
      const float tube =
          (tanhApprox(std::fma(drive, r, bias)) - tanhApprox(bias)) / std::fma(0.3f, drive, 0.7f);
      writeLine(v, x, g, band(v, tube));
      return r;
    }
    case kModelTapeEcho: {
      const float depth = 0.002f * sr * (k * k);
      const float wow =
          std::fma(0.35f, sineOfTurns(lfoC_ + offset), 3.0f * sineOfTurns(lfoB_ + offset));
      const float r = readLine(v, std::fma(depth, std::fma(0.4f, v.noiseLevel, wow), D));
      // Unsigned overflow wraps modulo 2^32 by definition. The upper 24 bits convert to float
      // exactly and scale to [-1, 1). The read above has already used the previous noiseLevel, so
      // this step acts on the next sample.
      v.noiseSeed = v.noiseSeed * 1664525u + 1013904223u;
      const float n = std::fma(static_cast<float>(v.noiseSeed >> 8), 1.1920929e-7f, -1.0f);
      v.noiseLevel = std::fma(0.0008f, n - v.noiseLevel, v.noiseLevel);
      writeLine(v, x, g, band(v, softClip(std::fma(0.8f, z, 1.1f) * r)));
      return r;
    }
    case kModelMultiHead: {
      // Twelve equal ranges of k; k = 1 would give 12 and is held at 11.
      int32_t pattern = std::min(static_cast<int32_t>(12.0f * k), 11);
      const float h = 0.25f * D;
      float sum = 0.0f;
      int32_t count = 0;
      for (int32_t j = 1; j <= 4; ++j) {
        // The masks leave at least one head on in each of the 12 patterns, so count can't be 0 in
        // the division below. Pattern 0 plays head 1 alone, pattern 4 heads 1 and 2, pattern 11
        // heads 2, 3 and 4.
        if ((kHeadOff[j - 1] >> pattern) & 1) continue;
        sum += readLine(v, std::max(static_cast<float>(j) * h, 8.0f));
        ++count;
      }
      // The root, rather than the count itself, roughly evens out the level for heads that carry
      // unrelated signals.
      const float m = sum / std::sqrt(static_cast<float>(count));
      writeLine(v, x, g, softClip(band(v, 1.05f * m)));
      return m;
    }
    case kModelSweepEcho:
    case kModelAnalogMod:
    case kModelDigitalMod: {
      const bool sweep = model == kModelSweepEcho;
      // From 0.1 Hz at k = 0 up to 4 Hz for the sweep and 5 Hz for the other two.
      const float rateHz = 0.1f * crmath::pow(sweep ? 40.0f : 50.0f, k);
      const float depth = (sweep ? 10.0f : 4.5f) * z * sr * 0.001f;
      // Each voice steps its own phase. The channel offset is added only at the read, so it
      // doesn't accumulate.
      v.modPhase = wrap(v.modPhase + rateHz / sr);
      const float r = readLine(v, std::fma(depth, sineOfTurns(v.modPhase + offset), D));
      float u = band(v, r);
      if (model == kModelSweepEcho) u = softClip(u);
      if (model == kModelAnalogMod) u = 0.9f * softClip(1.25f * u);
      writeLine(v, x, g, u);
      return r;
    }
    case kModelAnalog: {
      const float r = readLine(v, D);
      // Quiet repeats gain 0.9 x 1.25 = 1.125 while loud ones level off at 0.9.
      writeLine(v, x, g, 0.9f * softClip(1.25f * band(v, r)));
      return r;
    }
    case kModelLoRes: {
      const float r = readLine(v, D);
      const float s = band(v, r);
      // The grid runs from 2^15 steps per unit at k = 0 to 2^3 at k = 1, and a value is held for 1
      // to 16 samples as z rises.
      const float steps = crmath::exp2(std::fma(-12.0f, k, 15.0f));
      const float hold = static_cast<float>(static_cast<int32_t>(15.0f * z) + 1);
      v.loResCounter += 1.0f;
      // With >=, a hold that has just been shortened takes effect at once.
      if (v.loResCounter >= hold) {
        v.loResCounter = 0.0f;
        // Rounds to the nearest step: with 8 steps, 0.3 becomes floor(2.9) / 8 = 0.25.
        v.loResHeld = std::floor(std::fma(s, steps, 0.5f)) / steps;
      }
      writeLine(v, x, g, softClip(v.loResHeld));
      return r;
    }
    case kModelDigital: {
      const float r = readLine(v, D);
      writeLine(v, x, g, band(v, r));
      return r;
    }
    case kModelPitchEcho: {
      const float r = readLine(v, D);
      // k = 0.5 is no shift, 0 is -12 semitones and 1 is +12. Without a shift the branch below
      // leaves the pitch line and its phase as they are.
      int32_t n = static_cast<int32_t>(std::lround(12.0f * (2.0f * k - 1.0f)));
      if (n == 0) {
        writeLine(v, x, g, softClip(band(v, r)));
        return r;
      }
      n = std::max(-12, std::min(n, 12));
      const float rho = crmath::exp2(static_cast<float>(n) / 12.0f);
      const float W = 0.06f * sr;
      // The two taps below lie about half a window back on average, so reading the line half a
      // window early brings the shifted repeat back to about D.
      const float s = readLine(v, std::max(std::fma(-0.5f, W, D), 8.0f));
      v.pitchLine[static_cast<size_t>(v.pitchWritePos)] = s;
      v.pitchWritePos = (v.pitchWritePos + 1) & v.pitchMask;
      // The tap depth changes by 1 - rho samples per sample, so the tap plays at speed rho: an
      // octave up, rho = 2, shortens it by one sample each time. wrap also brings a falling phase
      // back into [0, 1).
      v.pitchPhase = wrap(v.pitchPhase + (1.0f - rho) / W);
      const float phases[2] = {v.pitchPhase, wrap(v.pitchPhase + 0.5f)};
      float o = 0.0f;
      float taps[2], weights[2];
      for (int32_t t = 0; t < 2; ++t) {
        const float depth =
            limit(std::fma(phases[t], W, 2.0f), 1.0f, static_cast<float>(v.pitchMaxSamples));
        taps[t] = readDelay(v.pitchLine, v.pitchMask, v.pitchWritePos, depth);
        // The weight is 0 where a phase wraps, which hides the tap's jump across the window. The
        // taps are half a turn apart, so their weights add up to 1.
        weights[t] = std::fma(-0.5f, crmath::cos(kTwoPi * phases[t]), 0.5f);
      }
      o = std::fma(weights[0], taps[0], weights[1] * taps[1]);
      writeLine(v, x, g, softClip(band(v, o)));
      return r;
    }
    case kModelReverse:
      return reverseSample(v, x, D, g, z);
    default: {  // the plain path: "Ducked", "Auto-Vol"
      const float r = readLine(v, D);
      writeLine(v, x, g, softClip(band(v, r)));
      return r;
    }
  }
}

// One buffer records while the other, the finished segment, plays from its end; they swap when the
// recording reaches the segment length.
float ReferenceEcho::reverseSample(Voice& v, float x, float D, float g, float z) {
  const int32_t J = v.maxDelaySamples;
  const int32_t bufferLength = static_cast<int32_t>(v.reverse[0].size());
  auto segmentLength = [&] {
    return std::min(std::max(64, std::min(static_cast<int32_t>(D), J)), bufferLength);
  };
  // Zero marks a fresh start. After that the length is taken from D only at a swap, so a moving
  // delay can't change a segment that is being recorded.
  if (v.reverseSegment < 1) v.reverseSegment = segmentLength();
  float backward = 0.0f, forward = 0.0f;
  const int32_t pos = v.reverseWritePos;
  const int32_t length = v.reversePlayLength;
  // False throughout the first segment, when nothing is finished yet, and in the tail of a
  // recording longer than the segment being played; the wet signal is then silent.
  if (pos < length) {
    const std::vector<float>& finished = v.reverse[1 - v.reverseActive];
    // At most a quarter of the segment, so the ramps at the two ends don't overlap at full height:
    // 4800 samples at 48 kHz get a fade of about 576.
    const int32_t fade = std::max(8, std::min(length / 4, static_cast<int32_t>(0.012f * sr_)));
    const float E = static_cast<float>(fade);
    const float a =
        std::min({1.0f, static_cast<float>(pos) / E, static_cast<float>(length - 1 - pos) / E});
    backward = finished[static_cast<size_t>(length - 1 - pos)] * a;
    forward = finished[static_cast<size_t>(pos)] * a;
  }
  // Only the backward signal recirculates; the forward one reaches just the output.
  const float u = softClip(band(v, backward));
  v.reverse[v.reverseActive][static_cast<size_t>(pos)] =
      std::fma(0.55f, softClip(g * u / 0.55f), x);
  v.reverseWritePos = pos + 1;
  if (v.reverseWritePos >= v.reverseSegment) {
    v.reverseActive = 1 - v.reverseActive;
    v.reverseWritePos = 0;
    v.reversePlayLength = v.reverseSegment;
    v.reverseSegment = segmentLength();
  }
  return std::fma(z, forward, backward);
}

void ReferenceEcho::process(const float (&plain)[kParamCount], const kiv::ProcessBlock& block) {
  double rate = block.sampleRate;
  if (!(rate >= 1.0)) rate = 1.0;
  if (rate > 1.0e6) rate = 1.0e6;
  const float sr = static_cast<float>(rate);
  // The voices read sr_ for their modulation depths and rates, so it must be set before the frame
  // loop.
  sr_ = sr;
  const int32_t model = static_cast<int32_t>(std::lround(plain[kParamModel]));

  float ms = plain[kParamTime];
  if (std::lround(plain[kParamSync]) == 1) {
    const long row = std::max(0L, std::min(std::lround(plain[kParamDiv]), 16L));
    // A tempo outside 1 to 999, or NaN, counts as 120, where one beat lasts 500 ms.
    const float bpm =
        block.tempo > 1.0 && block.tempo < 999.0 ? static_cast<float>(block.tempo) : 120.0f;
    ms = DivisionTable[static_cast<size_t>(row)].beats * 60.0f / bpm * 1000.0f;
  }
  delayTarget_ = (ms < 5.0f ? 5.0f : std::fmin(ms, 2500.0f)) * 0.001f * sr;
  // Repeats at 100 give a loop gain of 1.05, so the echo can sustain itself; the soft clips in the
  // loop bound it.
  feedbackTarget_ = plain[kParamRepeats] * 0.01f * 1.05f;
  if (firstBlock_) {
    delay_ = delayTarget_;
    feedback_ = feedbackTarget_;
    firstBlock_ = false;
  }
  mixTarget_ = plain[kParamMix] * 0.01f;
  tweakTarget_ = plain[kParamTweak] * 0.01f;
  tweezTarget_ = plain[kParamTweez] * 0.01f;
  const float level = crmath::pow(10.0f, plain[kParamOutput] * 0.05f);
  float toneHz, lowCutHz;
  // The corners come from the targets, not the smoothed values, so the filters change once per
  // block.
  corners(model, tweakTarget_, tweezTarget_, toneHz, lowCutHz);
  toneCoef_ = cornerCoefficient(toneHz < 200.0f ? 200.0f : std::fmin(toneHz, 0.45f * sr), sr);
  lowCutCoef_ = cornerCoefficient(lowCutHz < 10.0f ? 10.0f : std::fmin(lowCutHz, 2000.0f), sr);

  const bool hasInputs = block.inputs != nullptr && block.numInputs >= 1;
  const float* in0 = hasInputs ? block.inputs[0] : nullptr;
  // A single input feeds both channels. A single output makes out0 and out1 the same buffer, where
  // the right sample, written second, remains.
  const float* in1 = hasInputs ? block.inputs[block.numInputs >= 2 ? 1 : 0] : nullptr;
  const bool hasOutputs = block.outputs != nullptr && block.numOutputs >= 1;
  float* out0 = hasOutputs ? block.outputs[0] : nullptr;
  float* out1 = hasOutputs ? block.outputs[block.numOutputs >= 2 ? 1 : 0] : nullptr;
  const float maxDelay = static_cast<float>(voices_[0].maxDelaySamples - 64);

  for (int32_t i = 0; i < block.numFrames; ++i) {
    delay_ = smooth(delay_, delayTarget_, delayCoef_);
    feedback_ = smooth(feedback_, feedbackTarget_, feedbackCoef_);
    mix_ = smooth(mix_, mixTarget_, mixCoef_);
    tweak_ = smooth(tweak_, tweakTarget_, tweakCoef_);
    tweez_ = smooth(tweez_, tweezTarget_, tweezCoef_);
    // Stepped once per frame, outside the channels, so both voices see the same phases.
    lfoA_ = wrap(lfoA_ + 0.35f / sr);
    lfoB_ = wrap(lfoB_ + 0.55f / sr);
    lfoC_ = wrap(lfoC_ + 6.3f / sr);

    // The dry path takes a non-finite sample as 0; the echo takes it bounded
    // to +-2^100 as well.
    float dry[2], x[2];
    // Both inputs are read before either output is written, because the host may process in place.
    const float* in[2] = {in0, in1};
    for (int32_t ch = 0; ch < 2; ++ch) {
      const float sample = in[ch] ? in[ch][i] : 0.0f;
      dry[ch] = std::isfinite(sample) ? sample : 0.0f;
      x[ch] = std::max(-kInputLimit, std::min(dry[ch], kInputLimit));
    }
    const float peak = std::max(std::fabs(x[0]), std::fabs(x[1]));
    // Follows the louder channel, rising quickly and falling slowly. The coefficients are per
    // sample, so the times scale with the rate.
    envelope_ = std::fma(peak > envelope_ ? 0.02f : 0.0008f, peak - envelope_, envelope_);

    float D = delay_;
    // The negated test sends NaN to maxDelay as well.
    if (!(D <= maxDelay)) D = maxDelay;
    if (!(D >= 8.0f)) D = 8.0f;
    const float g = feedback_, k = tweak_, z = tweez_;

    float wet[2];
    float dryGain = 1.0f, wetGain = mix_;
    if (model == kModelDualDelay) {
      // This model runs on one line fed with the mono sum. Both taps are read before the write
      // moves writePos.
      Voice& v = voices_[0];
      const float d1 = limit(D, 1.0f, static_cast<float>(v.maxDelaySamples));
      const float d2 =
          limit(std::max(D * kDualRatios[std::min(static_cast<int32_t>(7.0f * k), 6)], 8.0f), 1.0f,
                static_cast<float>(v.maxDelaySamples));
      const float t1 = readDelay(v.line, v.mask, v.writePos, d1);
      const float t2 = readDelay(v.line, v.mask, v.writePos, d2);
      const float s = band(v, (t1 + t2) * 0.5f);
      v.line[static_cast<size_t>(v.writePos)] = std::fma(x[0] + x[1], 0.5f, softClip(g * s));
      v.writePos = (v.writePos + 1) & v.mask;
      // z = 0 puts one tap on each side; z = 1 gives both sides the average of the two.
      wet[0] = std::fma(t2, 0.5f * z, t1 * std::fma(-0.5f, z, 1.0f));
      wet[1] = std::fma(t1, 0.5f * z, t2 * std::fma(-0.5f, z, 1.0f));
    } else if (model == kModelPingPong) {
      Voice& l = voices_[0];
      Voice& r = voices_[1];
      const float rL = readLine(l, D);
      const float rR = readLine(r, D);
      const float sL = softClip(band(l, rL));
      const float sR = softClip(band(r, rR));
      // The input enters only the left line, and each line feeds the other, so the repeats
      // alternate. Both lines are read and filtered before either is written.
      l.line[static_cast<size_t>(l.writePos)] = std::fma(g, sR, (x[0] + x[1]) * 0.5f);
      r.line[static_cast<size_t>(r.writePos)] = g * sL;
      l.writePos = (l.writePos + 1) & l.mask;
      r.writePos = (r.writePos + 1) & r.mask;
      const float a = (rL + rR) * 0.5f;
      // k widens from mono at 0 to fully separate sides at 1.
      wet[0] = std::fma(k, rL - a, a);
      wet[1] = std::fma(k, rR - a, a);
    } else {
      wet[0] = voiceSample(model, 0, x[0], D, g, k, z);
      wet[1] = voiceSample(model, 1, x[1], D, g, k, z);
    }

    if (model == kModelReverse) {
      // An equal-power crossfade, about 0.707 each at half mix; the other models keep the dry
      // signal at full level and add the wet.
      dryGain = crmath::cos(mix_ * kHalfPi);
      wetGain = crmath::sin(mix_ * kHalfPi);
    } else if (model == kModelDucked) {
      // The duck level rises fast and falls far more slowly, slowest at z = 1. With k = 1, a level
      // of 0.5 cuts the wet signal to 1 / (1 + 7) = 0.125.
      const float c = envelope_ > duckLevel_ ? 0.05f : 0.05f * std::fma(0.004f, 1.0f - z, 0.0004f);
      duckLevel_ = std::fma(c, envelope_ - duckLevel_, duckLevel_);
      const float duck = 1.0f / std::fma(14.0f * k, duckLevel_, 1.0f);
      wet[0] *= duck;
      wet[1] *= duck;
    } else if (model == kModelAutoVol) {
      // Above the threshold, 0.053 at z = 0 down to 0.003 at z = 1, the gain drops by 0.01 (1 + 4
      // gain) per sample. Below it, the gain climbs linearly, from 0 to 1 in 50 ms at k = 0 and
      // 1550 ms at k = 1.
      if (envelope_ > std::fma(0.05f, 1.0f - z, 0.003f)) {
        swellGain_ = std::fma(-0.01f, std::fma(4.0f, swellGain_, 1.0f), swellGain_);
      } else {
        swellGain_ += 1.0f / (std::fma(1500.0f, k, 50.0f) * 0.001f * sr);
      }
      swellGain_ = std::max(0.0f, std::min(swellGain_, 1.0f));
      wet[0] *= swellGain_;
      wet[1] *= swellGain_;
    }

    float y[2];
    for (int32_t ch = 0; ch < 2; ++ch) {
      y[ch] = level * std::fma(wet[ch], wetGain * 1.2f, dry[ch] * dryGain);
      // The output gain can still overflow, so the final sample is checked as well.
      if (!std::isfinite(y[ch])) y[ch] = 0.0f;
    }
    if (out0) out0[i] = y[0];
    if (out1) out1[i] = y[1];
  }
}

}  // namespace enginetest
