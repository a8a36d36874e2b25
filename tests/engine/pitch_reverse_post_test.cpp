// "Pitch Echo" and "Reverse", and the post stages of "Reverse", "Ducked"
// and "Auto-Vol".
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine_rig.h"

namespace {

using namespace enginetest;

// Frequency from the upward zero crossings in [from, to), interpolated
// between samples.
double zeroCrossingHz(const std::vector<float>& v, size_t from, size_t to, double rate) {
  double first = -1.0, last = -1.0;
  int crossings = 0;
  for (size_t i = from + 1; i < to; ++i) {
    if (v[i - 1] < 0.0f && v[i] >= 0.0f) {
      const double t = static_cast<double>(i - 1) + v[i - 1] / (v[i - 1] - v[i]);
      if (first < 0.0) first = t;
      last = t;
      ++crossings;
    }
  }
  if (crossings < 2) return 0.0;
  return (crossings - 1) / (last - first) * rate;
}

TEST(PitchEcho, EveryRepeatIsTransposedByTheInterval) {
  struct Case {
    float tweak;
    double ratio;  // of the second repeat to the input
  };
  const Case cases[] = {
      {100, 2.0},                     // +12 semitones per repeat
      {0, 0.5},                       // -12
      {75, std::pow(2.0, 6.0 / 12)},  // 12 (2 0.75 - 1) = 6
      {53, std::pow(2.0, 1.0 / 12)},  // 0.72 rounds to 1
      {50, 1.0},                      // no interval: the plain path
      {52, 1.0},                      // 0.48 rounds to 0
  };
  const double rate = 48000.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tweak);
    Rig rig(rate);
    rig.model(kModelPitchEcho).synced(10, 120.0).set(kParamRepeats, 70).set(kParamMix, 100);
    rig.set(kParamTweak, c.tweak).set(kParamTweez, 50).start();
    const Stereo out = rig.render(dual(sine(60000, 440.0f, 48000.0f, 0.25f, 9600)), 256);
    // The first echo keeps the input's pitch.
    EXPECT_NEAR(zeroCrossingHz(out.left, 24500, 33000, rate), 440.0, 440.0 * 0.01);
    // The second repeat has passed the shifter once.
    EXPECT_NEAR(zeroCrossingHz(out.left, 49500, 56000, rate), 440.0 * c.ratio,
                440.0 * c.ratio * 0.03);
    EXPECT_EQ(out.left, out.right);
    if (c.ratio == 1.0) {
      // Without an interval the shifter's buffer and phase stand still.
      for (const EchoVoice& v : rig.fx->voices) {
        EXPECT_EQ(v.of<echo::PitchEcho>().phase, 0.0f);
        EXPECT_EQ(peak(v.of<echo::PitchEcho>().line), 0.0f);
      }
    }
  }
}

TEST(Reverse, PlaysEachSegmentBackwardsWithFadesAfterASilentFirstSegment) {
  struct Case {
    float mix, tweez;
  };
  // Mix 100 and 50 (the equal-power crossfade), tweez 0 (backward only) and
  // 100 (backward plus forward).
  const Case cases[] = {{100, 0}, {100, 100}, {50, 0}, {50, 100}};
  const size_t L = 48000;  // 1/4 at 60 bpm: one second
  std::vector<float> ramp(2 * L + 100, 0.0f);
  for (size_t i = 0; i < L; ++i) ramp[i] = 0.1f + 0.4f * static_cast<float>(i) / L;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mix " << c.mix << " tweez " << c.tweez);
    Rig rig;
    rig.model(kModelReverse).synced(10, 60.0).set(kParamRepeats, 0);
    rig.set(kParamMix, c.mix).set(kParamTweez, c.tweez).start();
    const Stereo out = rig.render(dual(ramp), 500);
    const double m = c.mix * 0.01;
    const double dry = std::cos(m * M_PI / 2), wet = std::sin(m * M_PI / 2);
    const double z = c.tweez * 0.01;
    // The first segment records with nothing to play: the dry signal alone.
    for (size_t i = 0; i < L; ++i) ASSERT_NEAR(out.left[i], ramp[i] * dry, 1e-6) << i;
    // The second plays the first backwards, faded in and out over 576
    // samples (12 ms), with tweez of it forwards on top.
    for (size_t pos = 0; pos < L; ++pos) {
      const double a = std::min({1.0, pos / 576.0, (L - 1 - pos) / 576.0});
      const double expected = 1.2 * wet * (ramp[L - 1 - pos] * a + z * ramp[pos] * a);
      ASSERT_NEAR(out.left[L + pos], expected, 1e-5) << pos;
    }
    EXPECT_EQ(out.left, out.right);
    EXPECT_EQ(rig.fx->voices[0].of<echo::Reverse>().playLength, static_cast<int32_t>(L));
    EXPECT_EQ(rig.fx->voices[0].of<echo::Reverse>().segment, static_cast<int32_t>(L));
  }
}

TEST(Reverse, ANewDelayTakesEffectAtTheNextSegmentBoundary) {
  Rig rig;
  rig.model(kModelReverse).synced(10, 60.0).start();
  rig.render(dual(noise(24000, 0.3f)), 500);
  EchoVoice& v = rig.fx->voices[0];
  EXPECT_EQ(v.of<echo::Reverse>().segment, 48000);
  rig.tempo = 120.0;  // the delay glides toward 24000 samples
  rig.render(dual(noise(23999, 0.3f)), 500);
  EXPECT_EQ(v.of<echo::Reverse>().segment, 48000);  // the recording in progress keeps its length
  rig.render(dual(noise(1, 0.3f)));
  EXPECT_EQ(v.of<echo::Reverse>().playLength, 48000);
  EXPECT_EQ(v.of<echo::Reverse>().writePos, 0);
  EXPECT_EQ(v.of<echo::Reverse>().segment, static_cast<int32_t>(rig.fx->delayCurrent));
  EXPECT_LT(v.of<echo::Reverse>().segment, 24500);
}

TEST(Reverse, ShortDelaysStillGive64SampleSegments) {
  // At 1 kHz the 20 ms minimum of "time" is 20 samples.
  Rig rig(1000.0);
  rig.model(kModelReverse).timeMs(20).set(kParamRepeats, 0).set(kParamMix, 100).start();
  const Stereo out = rig.render(dual(impulse(200, 10)), 50);
  EXPECT_EQ(rig.fx->voices[0].of<echo::Reverse>().segment, 64);
  // Recorded at 10, played back at 63 - 10 into the next segment; the fade
  // is 12 samples (12 ms), so the sample is 10/12 into its fade-out.
  EXPECT_NEAR(out.left[64 + 53], 1.2f * 10.0f / 12.0f, 1e-5f);
  EXPECT_EQ(argPeak(out.left), 117u);
}

// Wet parts of two renders made at mix 100: their ratio is the post gain,
// since neither stage changes what the lines hold.
std::vector<double> gainAgainst(const Stereo& out, const Stereo& ref, const Stereo& in) {
  std::vector<double> g(out.frames(), 0.0);
  for (size_t i = 0; i < out.frames(); ++i) {
    const double w = out.left[i] - in.left[i];
    const double r = ref.left[i] - in.left[i];
    g[i] = std::fabs(r) > 1e-4 ? w / r : -1.0;
  }
  return g;
}

// DC steps: every wet sample is the delayed step, a clean carrier for gains.
Stereo steps(std::initializer_list<std::pair<size_t, float>> parts) {
  std::vector<float> v;
  for (const auto& [frames, level] : parts) v.insert(v.end(), frames, level);
  return dual(v);
}

Stereo renderModel(int32_t model, float tweak, float tweez, const Stereo& in) {
  Rig rig;
  rig.model(model).timeMs(20).set(kParamRepeats, 0).set(kParamMix, 100);
  rig.set(kParamTweak, tweak).set(kParamTweez, tweez).start();
  return rig.render(in, 480);
}

TEST(PostStages, DuckedLowersTheRepeatsWhileTheInputIsLoud) {
  const Stereo in = steps({{24000, 0.5f}, {72000, 0.01f}});
  // Tweak 0: no ducking, the reference wet.
  const Stereo ref = renderModel(kModelDucked, 0, 50, in);
  const auto fast = gainAgainst(renderModel(kModelDucked, 75, 0, in), ref, in);
  const auto slow = gainAgainst(renderModel(kModelDucked, 75, 100, in), ref, in);
  // Loud: 1 / (1 + 14 0.75 duck) with duck near 0.5.
  EXPECT_LT(fast[20000], 0.2);
  EXPECT_NEAR(fast[20000], slow[20000], 1e-6);  // the attack does not depend on tweez
  // Quiet again: recovery, slower with a higher tweez.
  EXPECT_GT(fast[24000 + 14400], slow[24000 + 14400] + 0.1);
  EXPECT_LT(fast[24000 + 2400], fast[24000 + 14400]);
  // In the end the ducking follows the quiet input's own level: 0.01.
  EXPECT_NEAR(fast[95000], 1.0 / (1.0 + 14.0 * 0.75 * 0.01), 0.003);
}

TEST(PostStages, AutoVolSwellsInWhileTheInputIsQuiet) {
  const Stereo in = steps({{14400, 0.01f}, {14400, 0.5f}, {57600, 0.01f}});
  const Stereo ref = renderModel(kModelDucked, 0, 50, in);  // plain path, same line
  const auto swell0 = gainAgainst(renderModel(kModelAutoVol, 0, 50, in), ref, in);
  const auto swell1 = gainAgainst(renderModel(kModelAutoVol, 100, 50, in), ref, in);
  // Quiet start: a linear rise over 50 ms (tweak 0) or 1.55 s (tweak 1).
  EXPECT_NEAR(swell0[1200], 0.5, 0.01);
  EXPECT_NEAR(swell0[4800], 1.0, 1e-6);
  EXPECT_NEAR(swell1[14399], 14400.0 / (1.55 * 48000.0), 0.01);
  // Loud: the repeats drop out within a few milliseconds.
  EXPECT_EQ(swell0[14400 + 2400], 0.0);
  EXPECT_EQ(swell1[14400 + 2400], 0.0);
  // Quiet again: once the envelope has fallen below the threshold, they
  // swell back in.
  EXPECT_EQ(swell0[28800 + 1000], 0.0);
  EXPECT_NEAR(swell0[28800 + 19200], 1.0, 1e-6);
}

}  // namespace
