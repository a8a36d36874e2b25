// The delay models heard through process: delay times, glides, heads,
// modulation, bit reduction, the inline stereo models and the dry/wet mix.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "engine/marshal.h"
#include "engine/models.h"
#include "engine/voice_pass.h"
#include "engine_rig.h"

namespace {

using namespace enginetest;

// Wet part of an output rendered at mix 100 (wet factor 1.2, dry gain 1).
float wetAt(const std::vector<float>& out, const std::vector<float>& in, size_t i) {
  return (out[i] - in[i]) / 1.2f;
}

TEST(Voice, WithoutRepeatsTheWetIsTheInputDelayedWithInterpolation) {
  struct Case {
    int32_t model;
    float tweak, tweez;
  };
  const Case cases[] = {
      {kModelAnalog, 50, 50},    {kModelLoRes, 70, 30}, {kModelLoRes, 0, 0},
      {kModelDigital, 50, 50},   {kModelDucked, 0, 50},  // the plain path, no ducking
      {kModelPitchEcho, 50, 50},                         // no interval: the plain path
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ModelTable[static_cast<size_t>(c.model)]);
    Rig rig;
    rig.model(c.model).timeMs(23.45f).set(kParamRepeats, 0).set(kParamMix, 100);
    rig.set(kParamTweak, c.tweak).set(kParamTweez, c.tweez).start();
    Stereo in;
    in.left = noise(4000, 0.5f, 1);
    in.right = noise(4000, 0.5f, 2);
    const Stereo out = rig.render(in);
    const float D = rig.fx->delayTarget;
    const int n = static_cast<int>(D);
    const float f = D - static_cast<float>(n);
    ASSERT_GT(f, 0.05f);  // a fractional delay, so the interpolation shows
    for (const auto& [x, y] : {std::pair(&in.left, &out.left), std::pair(&in.right, &out.right)}) {
      auto at = [&](int i) { return i < 0 ? 0.0f : (*x)[static_cast<size_t>(i)]; };
      for (int i = 0; i < 4000; ++i) {
        const float wet = at(i - n) + f * (at(i - n - 1) - at(i - n));
        ASSERT_NEAR((*y)[static_cast<size_t>(i)], at(i) + 1.2f * wet, 1e-5f) << i;
      }
    }
  }
}

TEST(Voice, DelayTimeFollowsTempoAndDivisionWithinItsLimits) {
  struct Case {
    float sync, div;
    double tempo;
    float delaySamples;
  };
  const Case cases[] = {
      {1, 10, 120.0, 24000.0f},  // 1/4 at 120: 500 ms
      {1, 10, 999.0, 24000.0f},  // a tempo outside (1, 999) counts as 120
      {1, 10, 1.0, 24000.0f},    {1, 10, 60.0, 48000.0f}, {1, 7, 120.0, 12000.0f},  // 1/8
      {1, 0, 998.0, 240.0f},      // 1/64 at 998: 3.76 ms, raised to 5 ms
      {1, 16, 120.0, 120000.0f},  // 2/1 at 120: 4000 ms, held at 2500 ms
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "div " << c.div << " tempo " << c.tempo);
    Rig rig;
    rig.set(kParamSync, c.sync).set(kParamDiv, c.div);
    rig.tempo = c.tempo;
    rig.start().render(Stereo(16));
    EXPECT_FLOAT_EQ(rig.fx->delayTarget, c.delaySamples);
    EXPECT_EQ(rig.fx->delayCurrent, rig.fx->delayTarget);  // the first block does not glide
  }
  Rig rig;
  rig.timeMs(2500).start().render(Stereo(16));
  EXPECT_NEAR(rig.fx->delayTarget, 120000.0f, 1.0f);
}

TEST(Voice, DelayIsHeldInsideTheLineTheRateWasPreparedFor) {
  // Prepared for 44.1 kHz, blocks at 48 kHz: 2500 ms asks for 120000
  // samples, the line holds 119070, so the echo comes at 119070 - 64.
  Rig rig(44100.0);
  rig.blockRate = 48000.0;
  rig.model(kModelDigital).timeMs(2500).set(kParamRepeats, 0).set(kParamMix, 100).start();
  const Stereo out = rig.render(dual(impulse(119200)), 512);
  EXPECT_EQ(argPeak(out.left, 1), 119006u);
  EXPECT_NEAR(out.left[119006], 1.2f, 1e-6f);
}

TEST(Voice, LaterDelayChangesGlideWithA110msTimeConstant) {
  Rig rig;
  rig.model(kModelDigital).synced(10, 120.0).set(kParamRepeats, 40).start();
  rig.render(Stereo(64));
  ASSERT_EQ(rig.fx->delayCurrent, 24000.0f);
  EXPECT_FLOAT_EQ(rig.fx->feedbackCurrent, 0.4f * 1.05f);

  rig.tempo = 60.0;  // target 48000
  rig.set(kParamRepeats, 80);
  rig.render(Stereo(48 * 110), 48);  // 5280 samples = one time constant
  EXPECT_NEAR(rig.fx->delayCurrent, 48000.0 - 24000.0 * std::exp(-1.0), 24000.0 * 0.005);
  // Feedback glides with 25 ms: after 110 ms it is within 2 % of its target.
  EXPECT_NEAR(rig.fx->feedbackCurrent, 0.84f, 0.02f * 0.42f);
  EXPECT_LT(rig.fx->feedbackCurrent, 0.84f);
}

TEST(Voice, AnEmptyBlockStillTakesTheNewSettings) {
  Rig rig;
  rig.model(kModelDigital).synced(7, 120.0).set(kParamRepeats, 20).start();
  rig.processBlock(nullptr, nullptr, nullptr, nullptr, 0);
  EXPECT_FALSE(rig.fx->firstBlock);
  EXPECT_FLOAT_EQ(rig.fx->delayTarget, 12000.0f);
  EXPECT_EQ(rig.fx->delayCurrent, rig.fx->delayTarget);
  EXPECT_FLOAT_EQ(rig.fx->feedbackTarget, 0.21f);
}

// A block whose settings, tempo and rate are those of the last block keeps
// the last block's targets; whatever moved in between is taken at the next
// block, as by an engine that started there.
TEST(Voice, EachBlockTakesWhatMovedSinceTheLast) {
  struct Case {
    const char* what;
    void (*move)(Rig&);
  };
  const Case cases[] = {
      {"repeats", [](Rig& r) { r.set(kParamRepeats, 80); }},
      {"mix", [](Rig& r) { r.set(kParamMix, 90); }},
      {"tweak", [](Rig& r) { r.set(kParamTweak, 10); }},
      {"tweez", [](Rig& r) { r.set(kParamTweez, 95); }},
      {"output", [](Rig& r) { r.set(kParamOutput, -7.5f); }},
      {"model", [](Rig& r) { r.model(kModelLoRes); }},
      {"division", [](Rig& r) { r.set(kParamDiv, 12); }},
      {"tempo", [](Rig& r) { r.tempo = 97.0; }},
      {"sync off", [](Rig& r) { r.timeMs(640); }},
      {"rate", [](Rig& r) { r.blockRate = 44100.0; }},
  };
  auto targets = [](const Orvel9& fx) {
    return std::vector<float>{fx.delayTarget,         fx.feedbackTarget,
                              fx.mixTarget,           fx.tweakTarget,
                              fx.tweezTarget,         fx.voices[0].toneCoef,
                              fx.voices[1].lowCutCoef, fx.derived.levelGain};
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig moved, fresh;
    for (Rig* r : {&moved, &fresh}) {
      r->model(kModelDigital).synced(10, 120.0).set(kParamRepeats, 30).set(kParamOutput, 0);
    }
    moved.start().render(Stereo(32), 16);
    const std::vector<float> before = targets(*moved.fx);
    c.move(moved);
    moved.render(Stereo(16), 16);
    c.move(fresh);
    fresh.start().render(Stereo(16), 16);
    EXPECT_EQ(targets(*moved.fx), targets(*fresh.fx));
    EXPECT_NE(targets(*moved.fx), before);
  }
  // Nothing moved: the same targets, and the sync-off delay does not follow
  // the tempo.
  Rig rig;
  rig.model(kModelDigital).timeMs(300).start().render(Stereo(32), 16);
  const std::vector<float> before = targets(*rig.fx);
  rig.tempo = 80.0;
  rig.render(Stereo(32), 16);
  EXPECT_EQ(targets(*rig.fx), before);
}

TEST(Voice, MultiHeadPlaysThePatternsHeadsAtQuartersOfTheDelay) {
  const std::vector<std::vector<int>> patterns = {
      {1}, {2}, {3}, {4}, {1, 2}, {2, 3}, {3, 4}, {1, 3}, {2, 4}, {1, 4}, {1, 2, 3}, {2, 3, 4}};
  for (int L = 0; L < 12; ++L) {
    SCOPED_TRACE(L);
    Rig rig;
    rig.model(kModelMultiHead).synced(10, 120.0).set(kParamRepeats, 0).set(kParamMix, 100);
    rig.set(kParamTweak, (static_cast<float>(L) + 0.5f) / 12.0f * 100.0f).start();
    const Stereo out = rig.render(dual(impulse(24010)), 512);
    const auto& heads = patterns[static_cast<size_t>(L)];
    const float level = 1.0f / std::sqrt(static_cast<float>(heads.size()));
    double elsewhere = 0.0;
    for (size_t i = 1; i < out.frames(); ++i) {
      const bool isHead = i % 6000 == 0;
      const int head = static_cast<int>(i / 6000);
      const bool active = isHead && std::find(heads.begin(), heads.end(), head) != heads.end();
      if (active) {
        EXPECT_NEAR(out.left[i] / 1.2f, level, 1e-6f) << "head " << head;
        EXPECT_EQ(out.right[i], out.left[i]);
      } else {
        elsewhere += std::fabs(out.left[i]);
      }
    }
    EXPECT_EQ(elsewhere, 0.0);
  }
}

TEST(Voice, LoResHoldsAndQuantizesTheRepeats) {
  // The second echo (12000 .. 18000) is pure feedback: the held and
  // quantized first echo. Its values change only when a hold ends.
  struct Case {
    float tweak, tweez;
    int holdLength;
  };
  const Case cases[] = {{0, 0, 1}, {0, 100, 16}, {100, 0, 1}, {0, 50, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "tweak " << c.tweak << " tweez " << c.tweez);
    Rig rig;
    rig.model(kModelLoRes).synced(4, 120.0).set(kParamRepeats, 100).set(kParamMix, 100);
    rig.set(kParamTweak, c.tweak).set(kParamTweez, c.tweez).start();
    const Stereo out = rig.render(dual(sine(18000, 200.0f, 48000.0f, 0.5f, 6000)));
    int changes = 0;
    int misplaced = 0;
    std::set<float> values;
    for (size_t i = 12001; i < 18000; ++i) {
      values.insert(out.left[i]);
      if (out.left[i] != out.left[i - 1]) {
        ++changes;
        // Holds are counted from the reset; 6000 is a multiple of 16.
        if ((i + 1) % static_cast<size_t>(c.holdLength) != 0) ++misplaced;
      }
    }
    EXPECT_EQ(misplaced, 0);
    if (c.tweak == 100) {
      EXPECT_LE(values.size(), 17u);  // 8 steps per unit: held values k/8 within +-1
    } else {
      // Fine steps: nearly every hold gives a new value.
      EXPECT_GT(changes, 5999 / c.holdLength / 2);
      EXPECT_GT(values.size(), 100u);
    }
  }
}

TEST(Voice, TubeEchoAtTweakZeroSaturatesWithTanhAlone) {
  Orvel9 fx;
  fx.prepare(48000.0, 64);
  echo::VoiceLocal left = echo::localize<echo::TubeEcho>(fx.voices[0]);
  echo::VoiceLocal right = echo::localize<echo::TubeEcho>(fx.voices[1]);
  for (echo::VoiceLocal* v : {&left, &right}) {
    v->lowCutCoef = 0.0f;  // the filter passes the saturated signal unchanged
    v->toneCoef = 1.0f;
  }
  // One sample of both channels, each reading its own value 100 samples
  // deep (at lfoA 0 the read position is the delay itself); returns the
  // values written into the two lines.
  auto step = [&](float readLeft, float readRight, float k, float g) {
    left.line[(left.writePos - 100) & left.mask] = readLeft;
    right.line[(right.writePos - 100) & right.mask] = readRight;
    const int32_t slotLeft = left.writePos, slotRight = right.writePos;
    left.toneState = right.toneState = 0.0f;
    echo::PairState s = echo::pairState(left, right);
    echo::OwnState<echo::TubeEcho> own{};
    const echo::VoiceInput in{100.0f, g, 100.0f};
    const echo::Pair wet = echo::processVoices<echo::TubeEcho, false>(
        left, right, s, own, echo::pairOf(0.0f, 0.0f), in, in, echo::NoState{}, 0,
        echo::TubeEcho::shape(k, 0.0f, 48000.0f));
    echo::splitState(s, left, right);
    EXPECT_EQ(wet[0], readLeft);
    EXPECT_EQ(wet[1], readRight);
    return std::pair<float, float>(left.line[slotLeft], right.line[slotRight]);
  };
  auto expected = [](float r, float k) {
    const double U = 1.0 + 7.0 * k, b = 0.18 * k;
    const double tube = (std::tanh(U * r + b) - std::tanh(b)) / (0.7 + 0.3 * U);
    return 0.55 * echo::softClip(static_cast<float>(0.5 * tube / 0.55));
  };
  for (float r : {0.3f, 0.8f, -1.7f}) {
    SCOPED_TRACE(r);
    for (float k : {0.0f, 1.0f}) {
      const auto written = step(r, -0.5f * r, k, 0.5f);
      EXPECT_NEAR(written.first, expected(r, k), 2e-4);
      EXPECT_NEAR(written.second, expected(-0.5f * r, k), 2e-4);
    }
  }
  // Silence stays silence whatever the drive and bias: tube(0) = 0.
  const auto silent = step(0.0f, 0.0f, 1.0f, 1.05f);
  EXPECT_EQ(silent.first, 0.0f);
  EXPECT_EQ(silent.second, 0.0f);
}

// Correlation of a and b after removing their means.
double correlation(const std::vector<double>& a, const std::vector<double>& b) {
  double ma = 0, mb = 0;
  for (size_t i = 0; i < a.size(); ++i) ma += a[i], mb += b[i];
  ma /= static_cast<double>(a.size());
  mb /= static_cast<double>(b.size());
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) * (a[i] - ma);
    bb += (b[i] - mb) * (b[i] - mb);
  }
  return ab / std::sqrt(aa * bb);
}

TEST(Voice, RightChannelModulationLeadsByAQuarterCycle) {
  // With a ramp in, the wet sample tells the read position: p = i - wet/slope.
  // For a modulation A sin(theta) on the left and A sin(theta + 90 degrees)
  // on the right, the right position follows the left one's slope
  // (correlation +1) and the left follows minus the right's (-1).
  struct Case {
    int32_t model;
    double threshold;
  };
  // "Tape Echo" mixes 0.55 Hz and 6.3 Hz oscillators; each leads by a quarter
  // of its own cycle, which still gives a clearly positive correlation.
  const Case cases[] = {{kModelTubeEcho, 0.95},
                        {kModelTapeEcho, 0.5},
                        {kModelSweepEcho, 0.95},
                        {kModelAnalogMod, 0.95},
                        {kModelDigitalMod, 0.95}};
  const float rate = 8000.0f;
  const float slope = 1e-4f;
  const size_t frames = 24000;
  std::vector<float> ramp(frames);
  for (size_t i = 0; i < frames; ++i) ramp[i] = slope * static_cast<float>(i);
  for (const Case& c : cases) {
    SCOPED_TRACE(ModelTable[static_cast<size_t>(c.model)]);
    Rig rig(rate);
    rig.model(c.model).synced(10, 120.0).set(kParamRepeats, 0).set(kParamMix, 100);
    rig.set(kParamTweak, 100).set(kParamTweez, 100).start();
    const Stereo in = dual(ramp);
    const Stereo out = rig.render(in, 256);
    // Slopes over +-100 samples: a short difference would drown in the
    // rounding of the ramp.
    std::vector<double> pL, pR, dL, dR;
    for (size_t i = 4400; i + 100 < frames; ++i) {
      auto position = [&](const std::vector<float>& o, size_t j) {
        return static_cast<double>(j) - wetAt(o, ramp, j) / slope;
      };
      pL.push_back(position(out.left, i));
      pR.push_back(position(out.right, i));
      dL.push_back(position(out.left, i + 100) - position(out.left, i - 100));
      dR.push_back(position(out.right, i + 100) - position(out.right, i - 100));
    }
    EXPECT_GT(correlation(pR, dL), c.threshold);
    EXPECT_LT(correlation(pL, dR), -c.threshold);
  }
}

TEST(Voice, DualDelayPlaysTwoTapsAcrossTheChannels) {
  struct Case {
    float tweak, tweez;
    size_t tap2;
    float direct, cross;  // wet weights of the own tap and the other one
  };
  // ratio index trunc(7 tweak): 0 -> 0.25, 2 -> 0.5, 6 -> 1.0 (taps coincide).
  const Case cases[] = {
      {0, 0, 6000, 1.0f, 0.0f}, {40, 100, 12000, 0.5f, 0.5f}, {100, 30, 24000, 0.85f, 0.15f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tweak);
    Rig rig;
    rig.model(kModelDualDelay).synced(10, 120.0).set(kParamRepeats, 0).set(kParamMix, 100);
    rig.set(kParamTweak, c.tweak).set(kParamTweez, c.tweez).start();
    Stereo in(24010);
    in.left[0] = 1.0f;  // the line takes the mono sum: 0.5
    const Stereo out = rig.render(in, 512);
    if (c.tap2 == 24000) {
      EXPECT_NEAR(out.left[24000], 1.2f * 0.5f, 1e-6f);
      EXPECT_NEAR(out.right[24000], 1.2f * 0.5f, 1e-6f);
    } else {
      EXPECT_NEAR(out.left[24000], 1.2f * 0.5f * c.direct, 1e-6f);
      EXPECT_NEAR(out.left[c.tap2], 1.2f * 0.5f * c.cross, 1e-6f);
      EXPECT_NEAR(out.right[c.tap2], 1.2f * 0.5f * c.direct, 1e-6f);
      EXPECT_NEAR(out.right[24000], 1.2f * 0.5f * c.cross, 1e-6f);
    }
    EXPECT_EQ(peak(out.left, 1, c.tap2) + peak(out.right, 1, c.tap2), 0.0f);
  }
}

double energy(const std::vector<float>& v, size_t from, size_t to) {
  double e = 0.0;
  for (size_t i = from; i < to; ++i) e += static_cast<double>(v[i]) * v[i];
  return e;
}

TEST(Voice, PingPongAlternatesTheRepeatsAtFullWidth) {
  Rig rig(8000.0);
  rig.model(kModelPingPong).synced(10, 120.0).set(kParamRepeats, 100).set(kParamMix, 100);
  rig.set(kParamTweak, 100).set(kParamTweez, 100).start();
  Stereo in(16100);
  in.left[0] = 1.0f;
  const Stereo out = rig.render(in, 100);
  // The input enters the left line; each repeat crosses to the other side.
  // (The far side is not exactly silent: the filter tail of an earlier
  // repeat goes on, tens of decades down.)
  const size_t D = 4000;
  for (size_t k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    const std::vector<float>& loud = k % 2 == 1 ? out.left : out.right;
    const std::vector<float>& quiet = k % 2 == 1 ? out.right : out.left;
    EXPECT_GT(energy(loud, k * D, (k + 1) * D), 1e-5);
    EXPECT_LT(energy(quiet, k * D, (k + 1) * D), 1e-20 * energy(loud, k * D, (k + 1) * D));
  }

  // At width 0 both sides carry the same mono repeats.
  Rig mono(8000.0);
  mono.model(kModelPingPong).synced(10, 120.0).set(kParamRepeats, 100).set(kParamMix, 100);
  mono.set(kParamTweak, 0).set(kParamTweez, 100).start();
  const Stereo m = mono.render(in, 100);
  EXPECT_EQ(std::vector<float>(m.left.begin() + 1, m.left.end()),
            std::vector<float>(m.right.begin() + 1, m.right.end()));  // after the dry impulse
  EXPECT_GT(energy(m.left, 2 * D, 3 * D), 1e-5);
}

TEST(Voice, MixZeroPassesTheInputTimesTheLevelForEveryModel) {
  Stereo in;
  in.left = noise(6000, 0.7f, 3);
  in.right = noise(6000, 0.7f, 4);
  for (int32_t m = 0; m < kModelCount; ++m) {
    SCOPED_TRACE(ModelTable[static_cast<size_t>(m)]);
    Rig rig;
    rig.model(m).timeMs(40).set(kParamRepeats, 60).set(kParamMix, 0).set(kParamOutput, -6);
    rig.start();
    const Stereo out = rig.render(in);
    const float gain = powf(10.0f, rig.fx->getParamPlain(kParamOutput) * 0.05f);
    ASSERT_NEAR(gain, 0.501187f, 1e-5f);
    for (size_t i = 0; i < in.frames(); ++i) {
      ASSERT_EQ(out.left[i], gain * in.left[i]) << i;
      ASSERT_EQ(out.right[i], gain * in.right[i]) << i;
    }
  }
}

TEST(Voice, ChannelLayoutsTheHostMayUse) {
  Stereo in;
  in.left = noise(2000, 0.5f, 5);
  in.right = noise(2000, 0.5f, 6);
  auto fresh = [] {
    auto rig = std::make_unique<Rig>();
    rig->model(kModelAnalog).timeMs(20).set(kParamMix, 100).start();
    return rig;
  };
  // Reference: both channels in and out.
  auto ref = fresh();
  Stereo both(2000);
  ref->processBlock(in.left.data(), in.right.data(), both.left.data(), both.right.data(), 2000);

  // One input channel: the left feeds both sides.
  auto one = fresh();
  Stereo o1(2000);
  one->processBlock(in.left.data(), nullptr, o1.left.data(), o1.right.data(), 2000, 1, 2);
  EXPECT_EQ(o1.left, both.left);
  EXPECT_EQ(o1.right, both.left);

  // One output channel: the right result is written last and stays.
  auto single = fresh();
  Stereo o2(2000);
  single->processBlock(in.left.data(), in.right.data(), o2.left.data(), nullptr, 2000, 2, 1);
  EXPECT_EQ(o2.left, both.right);

  // Null channels: a null input is silence, a null output is left alone.
  auto nulls = fresh();
  Stereo o3(2000);
  std::fill(o3.right.begin(), o3.right.end(), 7.0f);
  nulls->processBlock(nullptr, nullptr, o3.left.data(), nullptr, 2000);
  EXPECT_EQ(peak(o3.left), 0.0f);
  EXPECT_EQ(o3.right, std::vector<float>(2000, 7.0f));
}

}  // namespace
