// The sample helpers against analytic references.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "engine/voice.h"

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
  EXPECT_EQ(limitedFeedback(0.25f, 1.05f, 1.0f), 0.25f + 0.55f);
  EXPECT_EQ(limitedFeedback(-0.1f, 1.05f, -3.0f), -0.1f - 0.55f);
  // Small g u passes almost unchanged.
  EXPECT_NEAR(limitedFeedback(0.1f, 0.5f, 0.1f), 0.1f + 0.05f, 1e-4f);
  // The write is within x +- 0.55 for any feedback signal.
  for (float u = -100.0f; u <= 100.0f; u += 0.37f) {
    const float w = limitedFeedback(0.3f, 1.05f, u);
    EXPECT_LE(std::fabs(w - 0.3f), 0.55f + 1e-6f);
  }
}

TEST(Helpers, SmoothersGlideAndSnap) {
  EXPECT_EQ(smoothStep(0.0f, 1.0f, 1.0f), 1.0f);
  EXPECT_FLOAT_EQ(smoothStep(0.0f, 1.0f, 0.25f), 0.25f);
  // Closer than 1e-6: snapped onto the target.
  EXPECT_EQ(smoothStep(1.0f - 1.5e-6f, 1.0f, 0.5f), 1.0f);
  EXPECT_EQ(smoothingCoefficient(1.0f, 0.11f), 1.0f);
}

}  // namespace
