// Extreme audio, sustained: minutes of silence after a signal (flush-to-zero
// holds: no denormal ever reaches the output, and it decays to nothing), and
// full-scale noise at repeats 100 (bounded, finite, still echoing).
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

// Under qemu the runs are shorter and at lower rates.
#if defined(RELIABILITY_CROSS)
constexpr float kSampleRate = 16000.0f;
constexpr float kSilenceRate = 8000.0f;
constexpr float kSilenceSeconds = 12.0f;
#else
constexpr float kSampleRate = 48000.0f;
constexpr float kSilenceRate = 16000.0f;
constexpr float kSilenceSeconds = 120.0f;
#endif

// Every factory program (together they cover every model), fed half a
// second of noise and then silence, at a low rate to keep minutes of audio
// quick (the decay of the loop and its filters is per second, not per
// sample, so the rate changes nothing that matters here). The host runs at 960 bpm, so the synced
// echoes repeat eight times as often as at 120 bpm and die away within the
// run. No output sample may ever be subnormal, and the last second must be
// silent (at most 1e-20: a filter state held by flush-to-zero may leave a
// constant far below any audible level).
TEST(ExtremeAudio, SilenceDecaysWithoutDenormals) {
  auto library = openPlugin();
  for (int32_t program = 0; program < kNumPrograms; ++program) {
    Player player(library);
    ASSERT_TRUE(player.ok());
    host::Instance& i = player.instance();
    i.config().time.tempo = 960.0;
    i.setSampleRate(kSilenceRate);
    i.setBlockSize(kBlock);
    i.dispatch(vst2::effSetProgram, 0, program);
    i.resume();
    const std::string name = i.programName();

    const auto secondFrames = static_cast<size_t>(kSilenceRate);
    player.render(noise(secondFrames / 2, 0.5f, 17), {kBlock});
    const std::vector<std::vector<float>> silence(2, std::vector<float>(secondFrames, 0.0f));
    float lastPeak = 0.0f;
    int64_t subnormals = 0;
    for (int second = 0; second < static_cast<int>(kSilenceSeconds); ++second) {
      const auto out = player.render(silence, {kBlock});
      lastPeak = 0.0f;
      for (int c = 0; c < 2; ++c) {
        for (float y : out[c]) {
          subnormals += isSubnormal(y) ? 1 : 0;
          ASSERT_TRUE(std::isfinite(y)) << name;
        }
        lastPeak = std::fmax(lastPeak, peak(out[c].data(), out[c].size()));
      }
    }
    EXPECT_EQ(subnormals, 0) << name << ": subnormal output samples";
    EXPECT_LE(lastPeak, 1e-20f) << name << ": still sounding after " << kSilenceSeconds << " s";
  }
}

// Full-scale noise with repeats at 100 (feedback 1.05) and the wet signal at
// full level, for every model and several corners of tweak and tweez: the
// soft limiting in the loop keeps everything finite and bounded. After the
// noise, half a second of silence must still echo: the loop did not collapse
// into the non-finite guard, which would silence it exactly. Silence is
// where every model sounds ("Auto-Vol" mutes its repeats while the input is
// loud), but the slowest "Ducked" and "Auto-Vol" settings are only coming
// back within that half second, hence the low threshold.
TEST(ExtremeAudio, FullScaleNoiseAtRepeats100) {
  auto library = openPlugin();
#if defined(RELIABILITY_CROSS)
  const float corners[][2] = {{100.0f, 0.0f}};
  const auto noiseFrames = static_cast<size_t>(kSampleRate * 0.75f);
#else
  const float corners[][2] = {{0.0f, 0.0f}, {50.0f, 50.0f}, {100.0f, 100.0f}, {100.0f, 0.0f}};
  const auto noiseFrames = static_cast<size_t>(kSampleRate * 2.0f);
#endif
  const auto tailFrames = static_cast<size_t>(kSampleRate * 0.5f);
  auto in = noise(noiseFrames + tailFrames, 1.0f, 23);
  for (int c = 0; c < 2; ++c) {
    std::fill(in[c].begin() + noiseFrames, in[c].end(), 0.0f);
  }
  const size_t frames = in[0].size();
  for (int32_t model = 0; model < kNumModels; ++model) {
    for (const auto& corner : corners) {
      Player player(library);
      ASSERT_TRUE(player.ok());
      Settings s;
      s.model = model;
      s.timeMs = 90.0f;
      s.repeats = 100.0f;
      s.mix = 100.0f;
      s.tweak = corner[0];
      s.tweez = corner[1];
      player.apply(s);
      player.instance().setSampleRate(kSampleRate);
      const auto out = player.render(in, {kBlock, 1000, 7});
      const std::string what = modelName(model) + ", tweak " + std::to_string(corner[0]) +
                               ", tweez " + std::to_string(corner[1]);
      double tailEnergy = 0.0;
      for (int c = 0; c < 2; ++c) {
        const int64_t bad = firstNonFinite(out[c].data(), frames);
        ASSERT_EQ(bad, -1) << what << ": channel " << c << " sample " << bad;
        EXPECT_LE(peak(out[c].data(), frames), kOutputBound) << what << ": channel " << c;
        for (size_t n = noiseFrames; n < frames; ++n) {
          tailEnergy += static_cast<double>(out[c][n]) * out[c][n];
        }
      }
      EXPECT_GT(std::sqrt(tailEnergy / (2.0 * static_cast<double>(tailFrames))), 0.003)
          << what << ": no echo after the noise";
    }
  }
}

}  // namespace
