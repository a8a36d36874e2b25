// The sample helpers against analytic references.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/voice_pass.h"
#include "framework/fpmode.h"

namespace {

using namespace echo;

TEST(Helpers, SoftClipMeetsItsLimitsSmoothly) {
  EXPECT_EQ(softClip(1.5f), 1.0f);
  EXPECT_EQ(softClip(-1.5f), -1.0f);
  EXPECT_EQ(softClip(40.0f), 1.0f);
  EXPECT_EQ(softClip(0.0f), 0.0f);
  EXPECT_NEAR(softClip(0.5f), 0.5 - 0.125 * 4.0 / 27.0, 1e-7);
  // Continuous at the knee, odd and never decreasing.
  EXPECT_NEAR(softClip(1.4999f), 1.0f, 1e-6f);
  float previous = -1.0f;
  for (float x = -2.0f; x <= 2.0f; x += 0.001f) {
    EXPECT_EQ(softClip(-x), -softClip(x));
    EXPECT_GE(softClip(x), previous);
    previous = softClip(x);
  }
}

TEST(Helpers, TanhApproximationStaysCloseToTanh) {
  double worst = 0.0;
  for (float t = -8.0f; t <= 8.0f; t += 0.0005f) {
    worst = std::max(worst, std::fabs(tanhApprox(t) - std::tanh(static_cast<double>(t))));
  }
  EXPECT_LT(worst, 1e-4);
  EXPECT_EQ(tanhApprox(4.98f), 1.0f);
  EXPECT_EQ(tanhApprox(-4.98f), -1.0f);
  EXPECT_EQ(tanhApprox(0.0f), 0.0f);
}

TEST(Helpers, ReadDelayInterpolatesBehindTheWritePosition) {
  std::vector<float> ring(16);
  for (int i = 0; i < 16; ++i) ring[static_cast<size_t>(i)] = static_cast<float>(i * i);
  const int32_t mask = 15;
  // writePos 5: slot 4 is the newest sample, slot 3 the one before.
  EXPECT_EQ(readDelay(ring.data(), mask, 5, 1.0f), 16.0f);
  EXPECT_EQ(readDelay(ring.data(), mask, 5, 2.0f), 9.0f);
  EXPECT_FLOAT_EQ(readDelay(ring.data(), mask, 5, 1.25f), 16.0f + 0.25f * (9.0f - 16.0f));
  // Wrapping below slot 0.
  EXPECT_FLOAT_EQ(readDelay(ring.data(), mask, 1, 2.5f), 225.0f + 0.5f * (196.0f - 225.0f));
}

TEST(Helpers, ReadPositionsCannotLeaveTheLimits) {
  EXPECT_EQ(limitPosition(0.2f, 1.0f, 100.0f), 1.0f);
  EXPECT_EQ(limitPosition(1e9f, 1.0f, 100.0f), 100.0f);
  EXPECT_EQ(limitPosition(std::nanf(""), 1.0f, 100.0f), 1.0f);
  EXPECT_EQ(limitPosition(50.5f, 1.0f, 100.0f), 50.5f);
  // The lower limit first: when the limits cross the upper one wins.
  EXPECT_EQ(limitPosition(5.0f, 8.0f, 2.0f), 2.0f);
}

// Steady-state gain of a filter run over a sine.
template <class Filter>
double measuredGain(Filter filter, double hz, double rate) {
  double peakOut = 0.0;
  const int frames = static_cast<int>(rate);  // one second; the second half is measured
  for (int i = 0; i < frames; ++i) {
    const float x = static_cast<float>(std::sin(2.0 * M_PI * hz * i / rate));
    const float y = filter(x);
    if (i > frames / 2) peakOut = std::max(peakOut, std::fabs(static_cast<double>(y)));
  }
  return peakOut;
}

// |c / (1 - (1 - c) e^-jw)|: the one-pole low-pass y += c (x - y).
double onePoleGain(double c, double hz, double rate) {
  const std::complex<double> z = std::polar(1.0, -2.0 * M_PI * hz / rate);
  return std::abs(c / (1.0 - (1.0 - c) * z));
}

TEST(Helpers, BandFilterCornersFollowTheCoefficientLaw) {
  const float rate = 48000.0f;
  VoiceLocal v{};
  for (double hz : {300.0, 1000.0, 5000.0}) {
    SCOPED_TRACE(hz);
    // Tone low-pass alone: no low cut.
    v.lowCutCoef = 0.0f;
    v.toneCoef = cornerCoefficient(static_cast<float>(hz), rate);
    v.toneState = v.lowCutState = 0.0f;
    const double c = 1.0 - std::exp(-2.0 * M_PI * hz / rate);
    EXPECT_NEAR(v.toneCoef, c, 1e-6);
    const double lp = measuredGain([&](float x) { return bandFilter(v, x); }, hz, rate);
    EXPECT_NEAR(lp, onePoleGain(c, hz, rate), 2e-3);
  }
  // Low cut alone at 100 Hz: x minus its low-passed self.
  v.toneCoef = 1.0f;
  v.lowCutCoef = cornerCoefficient(100.0f, rate);
  v.toneState = v.lowCutState = 0.0f;
  const double c = 1.0 - std::exp(-2.0 * M_PI * 100.0 / rate);
  const std::complex<double> z = std::polar(1.0, -2.0 * M_PI * 100.0 / rate);
  const double hp = std::abs(1.0 - c / (1.0 - (1.0 - c) * z));
  EXPECT_NEAR(measuredGain([&](float x) { return bandFilter(v, x); }, 100.0, rate), hp, 2e-3);

  // Coefficients stay within 0..1 whatever the corner.
  EXPECT_EQ(cornerCoefficient(-5.0f, rate), 0.0f);
  EXPECT_LE(cornerCoefficient(1e9f, rate), 1.0f);
}

TEST(Helpers, FeedbackWriteIsBoundedToPlusMinus055) {
  // g u / 0.55 >= 1.5: exactly +0.55; <= -1.5: exactly -0.55.
  EXPECT_EQ(limitedFeedback(0.25f, 1.05f, 1.0f, 0.55f), 0.25f + 0.55f);
  EXPECT_EQ(limitedFeedback(-0.1f, 1.05f, -3.0f, 0.55f), -0.1f - 0.55f);
  // Small g u passes almost unchanged.
  EXPECT_NEAR(limitedFeedback(0.1f, 0.5f, 0.1f, 0.55f), 0.1f + 0.05f, 1e-4f);
  // The write is within x +- 0.55 for any feedback signal.
  for (float u = -100.0f; u <= 100.0f; u += 0.37f) {
    const float w = limitedFeedback(0.3f, 1.05f, u, 0.55f);
    EXPECT_LE(std::fabs(w - 0.3f), 0.55f + 1e-6f);
  }
}

TEST(Helpers, SmoothersGlideAndSnap) {
  EXPECT_EQ(smoothStep(0.0f, 1.0f, 1.0f), 1.0f);
  EXPECT_FLOAT_EQ(smoothStep(0.0f, 1.0f, 0.25f), 0.25f);
  // Closer than 1e-6: snapped onto the target.
  EXPECT_EQ(smoothStep(1.0f - 1.5e-6f, 1.0f, 0.5f), 1.0f);
  // A delay of some 352 samples gliding at 16 kHz, 0.01 samples short:
  // farther than 1e-6 but closer than the step can move it (6e-6 against a
  // float's spacing of 3e-5 there), so the step would leave it where it
  // was: snapped onto the target. With a larger coefficient the same
  // distance still moves it, by the one step.
  const float delayCoef = smoothingCoefficient(16000.0f, 0.11f);
  EXPECT_EQ(smoothStep(352.50f, 352.49f, delayCoef), 352.49f);
  EXPECT_EQ(smoothStep(352.50f, 352.49f, 0.01f),
            std::fma(0.01f, 352.49f - 352.50f, 352.50f));
  EXPECT_NE(smoothStep(352.50f, 352.49f, 0.01f), 352.49f);
  EXPECT_EQ(smoothingCoefficient(1.0f, 0.11f), 1.0f);
}

uint32_t bitsOf(float x) {
  uint32_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

float floatOf(uint32_t b) {
  float x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

// Floats that probe the edges: zeros, subnormals, halves, the integer limit
// 2^23 and its neighbours, huge values, infinities.
std::vector<float> edgeValues() {
  std::vector<float> v = {0.0f,
                          -0.0f,
                          0.25f,
                          0.5f,
                          -0.5f,
                          1.0f,
                          -1.0f,
                          1.5f,
                          -1.5f,
                          2.5f,
                          -2.5f,
                          0.49999997f,
                          -0.49999997f,
                          1.4999999f,
                          1.5000001f,
                          1e-40f,
                          -1e-40f,
                          1e-30f,
                          8388607.5f,
                          -8388607.5f,
                          8388608.0f,
                          -8388608.0f,
                          8388609.0f,
                          1e10f,
                          -1e10f,
                          3e38f,
                          -3e38f,
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN()};
  // Each side of tanhApprox's limits.
  for (float x : {4.97f, -4.97f}) {
    v.push_back(x), v.push_back(std::nextafter(x, 0.0f)), v.push_back(std::nextafter(x, 2.0f * x));
  }
  for (float x = -40.0f; x <= 40.0f; x += 0.0625f) v.push_back(x);
  return v;
}

TEST(Helpers, FloorWithoutCallIsFloorf) {
  // Every finite float is its own test case; a stride through the bit
  // patterns plus the edge values covers signs, binades and fractions.
  std::vector<float> values = edgeValues();
  for (uint64_t b = 0; b < 0x100000000ull; b += 4099)
    values.push_back(floatOf(static_cast<uint32_t>(b)));
  size_t mismatches = 0;
  for (float x : values) {
    if (std::isnan(x)) continue;
    if (bitsOf(floorFloat(x)) != bitsOf(floorf(x))) ++mismatches;
  }
  EXPECT_EQ(mismatches, 0u);
  EXPECT_TRUE(std::isnan(floorFloat(std::nanf(""))));
}

TEST(Helpers, RoundingWithoutCallIsLroundf) {
  for (float x : edgeValues()) {
    if (!(std::fabs(x) < 2147483520.0f)) continue;
    SCOPED_TRACE(x);
    EXPECT_EQ(roundHalfAway(x), static_cast<int32_t>(lroundf(x)));
  }
  // The "Pitch Echo" interval 12 (2k - 1) over every tweak a host can send.
  for (int32_t i = 0; i <= 100000; ++i) {
    const float k = static_cast<float>(i) / 100000.0f;
    const float n = 12.0f * (2.0f * k - 1.0f);
    ASSERT_EQ(roundHalfAway(n), static_cast<int32_t>(lroundf(n))) << k;
  }
}

TEST(Helpers, PhaseWrapIsTheFloorReduction) {
  for (float x : edgeValues()) {
    if (!(std::fabs(x) < 1e9f)) continue;
    SCOPED_TRACE(x);
    EXPECT_EQ(bitsOf(wrapPhase(x)), bitsOf(x - floorf(x)));
  }
}

TEST(Helpers, SettledSmootherStepsOntoItsTargetExactly) {
  // A control equal to its target takes the shortcut; the result must be
  // the full step's, bit for bit (including a target of -0 from +0).
  auto fullStep = [](float current, float target, float coef) {
    const float next = std::fma(coef, target - current, current);
    if (next == current || std::fabs(target - next) < 1e-6f) return target;
    return next;
  };
  const float pairs[][2] = {{0.5f, 0.5f},   {0.0f, -0.0f},      {-0.0f, 0.0f},
                            {1.05f, 1.05f}, {5280.0f, 5280.0f}, {1e-30f, 1e-30f}};
  for (const auto& p : pairs) {
    for (float coef : {1.0f, 0.25f, 1.8939e-4f}) {
      EXPECT_EQ(bitsOf(smoothStep(p[0], p[1], coef)), bitsOf(fullStep(p[0], p[1], coef)));
    }
  }
}

// The two-channel arithmetic of the voice kernel is the one-channel
// arithmetic in each lane, bit for bit, on this build (SSE, Advanced SIMD or
// the 32-bit vector unit with the scalar one), under the flush-to-zero mode
// the engine always runs in (the 32-bit vector unit flushes in any mode).
// The floor is held to floorf outside that mode: the C library's floorf
// reads a subnormal as it is in any mode.
TEST(Helpers, PairLanesComputeWhatOneChannelComputes) {
  const std::vector<float> values = edgeValues();
  size_t mismatches = 0;
  auto same = [&](float lane, float scalar) {
    if (std::isnan(lane) && std::isnan(scalar)) return;
    if (bitsOf(lane) != bitsOf(scalar)) ++mismatches;
  };
  auto operands = [&](size_t i) {
    const float a = values[i];
    const float b = values[(i * 7 + 3) % values.size()];
    const float c = values[(i * 13 + 5) % values.size()];
    return std::array<float, 3>{a, b, c};
  };
  {
    const kiv::ScopedFlushToZero flushToZero;
    for (size_t i = 0; i < values.size(); ++i) {
      const auto [a, b, c] = operands(i);
      const Pair pa = pairOf(a, b), pb = pairOf(b, c), pc = pairOf(c, a);
      const Pair sums = pa + pb, products = pa * pb, quotients = pa / pb, fused = fmaOf(pa, pb, pc);
      same(sums[0], a + b), same(sums[1], b + c);
      same(products[0], a * b), same(products[1], b * c);
      same(quotients[0], a / b), same(quotients[1], b / c);
      same(fused[0], std::fma(a, b, c)), same(fused[1], std::fma(b, c, a));
      const Pair clipped = softClip(pa), tanhs = tanhApprox(pa);
      same(clipped[0], softClip(a)), same(clipped[1], softClip(b));
      same(tanhs[0], tanhApprox(a)), same(tanhs[1], tanhApprox(b));
      const Pair chosen = select(pa >= pb, pa, pc);
      same(chosen[0], a >= b ? a : c), same(chosen[1], b >= c ? b : a);
    }
  }
  // The floor over the edges and a sweep of every float's bit patterns.
  std::vector<float> swept = values;
  for (uint64_t b = 0; b < 0x100000000ull; b += 4099)
    swept.push_back(floatOf(static_cast<uint32_t>(b)));
  for (size_t i = 0; i < swept.size(); ++i) {
    const float a = swept[i], b = swept[(i * 7 + 3) % swept.size()];
    const Pair floors = floorOf(pairOf(a, b));
    same(floors[0], floorf(a)), same(floors[1], floorf(b));
  }
  EXPECT_EQ(mismatches, 0u);
}

// The four-frame arithmetic of the coupled and segment runs (four frames of
// one channel in a Quad) is the one-channel arithmetic in each lane, bit for
// bit, on this build, under the flush-to-zero mode the engine runs in (the
// vector unit of 32-bit Arm always flushes). The lane moves keep every lane
// where it belongs.
TEST(Helpers, QuadLanesComputeWhatOneChannelComputes) {
  const kiv::ScopedFlushToZero flushToZero;
  const std::vector<float> values = edgeValues();
  const size_t n = values.size();
  size_t mismatches = 0;
  auto same = [&](Quad lanes, auto scalar, const float* x) {
    for (int32_t k = 0; k < 4; ++k) {
      const float expected = scalar(x[k], k);
      if (std::isnan(lanes[k]) && std::isnan(expected)) continue;
      if (bitsOf(lanes[k]) != bitsOf(expected)) ++mismatches;
    }
  };
  for (size_t i = 0; i < n; ++i) {
    float a[4], b[4], c[4];
    for (size_t k = 0; k < 4; ++k) {
      a[k] = values[(i + k) % n];
      b[k] = values[((i + k) * 7 + 3) % n];
      c[k] = values[((i + k) * 13 + 5) % n];
    }
    const Quad qa = loadQuad(a), qb = loadQuad(b), qc = loadQuad(c);
    const float divisor = values[(i * 11 + 1) % n];
    same(
        sumOf(qa, qb), [&](float x, int32_t k) { return x + b[k]; }, a);
    same(
        productOf(qa, qb), [&](float x, int32_t k) { return x * b[k]; }, a);
    same(
        quotientOf(qa, divisor), [&](float x, int32_t) { return x / divisor; }, a);
    same(
        qa / qb, [&](float x, int32_t k) { return x / b[k]; }, a);
    same(
        floorOf(qa), [](float x, int32_t) { return std::floor(x); }, a);
    same(
        select(qa > qb, qa - qb, qc),
        [&](float x, int32_t k) { return x > b[k] ? x - b[k] : c[k]; }, a);
    same(
        select(qa <= qb, magnitudeOf(qa), signedOne(qc)),
        [&](float x, int32_t k) { return x <= b[k] ? std::fabs(x) : std::copysign(1.0f, c[k]); },
        a);
    same(
        fmaOf(qa, qb, qc), [&](float x, int32_t k) { return std::fma(x, b[k], c[k]); }, a);
    same(
        softClip(qa), [](float x, int32_t) { return softClip(x); }, a);
    same(
        reversedOf(qa), [&](float, int32_t k) { return a[3 - k]; }, a);
    float both[4][2];
    storeInterleaved(both, qa, qb);
    Quad left, right;
    loadDeinterleaved(both, left, right);
    same(
        left, [](float x, int32_t) { return x; }, a);
    same(
        right, [](float x, int32_t) { return x; }, b);
    float pair[2];
    storePair(pair, loadPair(both[1]));
    if (bitsOf(pair[0]) != bitsOf(a[1]) || bitsOf(pair[1]) != bitsOf(b[1])) ++mismatches;
  }
  EXPECT_EQ(mismatches, 0u);
}

}  // namespace
