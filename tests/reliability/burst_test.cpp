// Extreme audio, sudden: bursts of NaN, infinities and the largest floats in
// the input. The dry signal is back at once, and the echoes return to what
// they would have been without the burst.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>

#include "harness.h"
#include "player.h"

namespace {

using namespace reliability;

constexpr int32_t kBlock = 256;

// Under qemu the runs are at a lower rate and cover fewer models and bursts.
#if defined(RELIABILITY_CROSS)
constexpr float kSampleRate = 16000.0f;
#else
constexpr float kSampleRate = 48000.0f;
#endif
constexpr auto kPeriod = static_cast<size_t>(kSampleRate * 0.5f);

struct Burst {
  const char* name;
  float values[4];  // the burst cycles through these
};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

const Burst kBursts[] = {
    {"NaN", {kNaN, kNaN, kNaN, kNaN}},
    {"+Inf", {kInf, kInf, kInf, kInf}},
    {"-Inf", {-kInf, -kInf, -kInf, -kInf}},
    {"+FLT_MAX", {FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX}},
    {"-FLT_MAX", {-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX}},
    {"mixed", {kNaN, FLT_MAX, -kInf, -FLT_MAX}},
};

constexpr size_t kBurstLength = 300;

// A gated tone: 40 ms of a 440 Hz sine every 500 ms, so the echoes (and the
// swell and ducking models' wet signal) sound in the gaps.
std::vector<std::vector<float>> gatedTone(size_t start, size_t frames) {
  std::vector<std::vector<float>> s(2, std::vector<float>(frames, 0.0f));
  const auto on = static_cast<size_t>(kSampleRate * 0.04f);
  for (size_t n = 0; n < frames; ++n) {
    const size_t t = start + n;
    if (t % kPeriod < on) {
      const float phase = 6.2831853f * 440.0f * static_cast<float>(t % kPeriod) / kSampleRate;
      s[0][n] = 0.5f * std::sin(phase);
      s[1][n] = 0.4f * std::sin(phase * 1.01f);
    }
  }
  return s;
}

// The burst lies in the gap of the second period of the tone.
constexpr size_t kBurstStart = kPeriod + kPeriod / 4;

void insertBurst(std::vector<std::vector<float>>& in, size_t start, const Burst& burst) {
  for (size_t n = 0; n < in[0].size(); ++n) {
    const size_t t = start + n;
    if (t >= kBurstStart && t < kBurstStart + kBurstLength) {
      in[0][n] = burst.values[t % 4];
      in[1][n] = burst.values[(t + 1) % 4];
    }
  }
}

std::vector<int32_t> burstModels() {
#if defined(RELIABILITY_CROSS)
  return {kTapeEcho, kPitchEcho, kReverse};
#else
  return modelsToRun();
#endif
}

std::vector<Burst> bursts() {
#if defined(RELIABILITY_CROSS)
  return {kBursts[0], kBursts[3], kBursts[5]};
#else
  return {std::begin(kBursts), std::end(kBursts)};
#endif
}

// Mix at 0: after the burst the output is the dry input again from its very
// first sample, bit for bit. A state poisoned by the burst (a NaN or an
// infinity anywhere in the wet path) would show here, because 0 times a
// non-finite wet sample is not 0.
TEST(ExtremeAudio, DryIsBackRightAfterABurst) {
  auto library = openPlugin();
  const size_t frames = kBurstStart + kBurstLength + kPeriod;
  for (int32_t model : burstModels()) {
    for (const Burst& burst : bursts()) {
      Player player(library);
      ASSERT_TRUE(player.ok());
      Settings s;
      s.model = model;
      s.timeMs = 150.0f;
      s.repeats = 70.0f;
      s.mix = 0.0f;
      player.apply(s);
      player.instance().setSampleRate(kSampleRate);
      auto in = gatedTone(0, frames);
      insertBurst(in, 0, burst);
      const auto out = player.render(in, {kBlock});
      const std::string what = modelName(model) + ", " + burst.name;
      for (int c = 0; c < 2; ++c) {
        ASSERT_EQ(firstNonFinite(out[c].data(), frames), -1) << what << ", channel " << c;
        for (size_t n = kBurstStart + kBurstLength; n < frames; ++n) {
          if (std::memcmp(&out[c][n], &in[c][n], sizeof(float)) != 0) {
            ADD_FAILURE() << what << ", channel " << c << ": sample " << n << " is " << out[c][n]
                          << ", the dry input " << in[c][n];
            break;
          }
        }
      }
    }
  }
}

// Mix at 100 and repeats at 50: the echoes return. The run with the burst is
// rendered beside one without it; once the burst has left the loop (it is
// fed back through the soft limiter, so it decays with the repeats), and the
// envelope followers have come down from its peak, the two agree within 1 %
// of full scale for a whole second. Recovery must happen within 30 s (the
// slowest is "Ducked" after the largest floats: its envelope follower falls
// from the input limit at its own slow release).
TEST(ExtremeAudio, EchoesReturnAfterABurst) {
  auto library = openPlugin();
  const size_t period = kPeriod;
  const size_t maxPeriods = 60;
  const size_t settledPeriods = 2;
  for (int32_t model : burstModels()) {
    for (const Burst& burst : bursts()) {
      Player withBurst(library);
      Player without(library);
      ASSERT_TRUE(withBurst.ok() && without.ok());
      Settings s;
      s.model = model;
      s.timeMs = 150.0f;
      s.repeats = 50.0f;
      s.mix = 100.0f;
      s.tweak = 30.0f;
      s.tweez = 0.0f;
      for (Player* p : {&withBurst, &without}) {
        p->apply(s);
        p->instance().setSampleRate(kSampleRate);
      }
      const std::string what = modelName(model) + ", " + burst.name;
      size_t agreeing = 0;
      size_t p = 0;
      for (; p < maxPeriods && agreeing < settledPeriods; ++p) {
        auto in = gatedTone(p * period, period);
        const auto reference = without.render(in, {kBlock});
        insertBurst(in, p * period, burst);
        const auto out = withBurst.render(in, {kBlock});
        float worst = 0.0f;
        for (int c = 0; c < 2; ++c) {
          ASSERT_EQ(firstNonFinite(out[c].data(), period), -1) << what << ", period " << p;
          for (size_t n = 0; n < period; ++n) {
            worst = std::fmax(worst, std::fabs(out[c][n] - reference[c][n]));
          }
        }
        agreeing = (p * period > kBurstStart && worst <= 0.01f) ? agreeing + 1 : 0;
      }
      EXPECT_EQ(agreeing, settledPeriods)
          << what << ": the echoes had not returned " << p * 0.5 << " s into the run";
      const double seconds = (p - settledPeriods) * 0.5 - kBurstStart / kSampleRate;
      if (agreeing == settledPeriods && seconds > 2.0) {
        std::printf("  %s: echoes back %.1f s after the burst\n", what.c_str(), seconds);
      }
    }
  }
}

}  // namespace
