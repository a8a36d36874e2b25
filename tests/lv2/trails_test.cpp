// The enabled port through lilv: switched off, the output is the input and
// the echoes already sounding ring out as they do after the input stops;
// switched on, new input enters again. The reference for both is the same
// plug-in enabled throughout, with the input it would have had if the
// bypassed span had been silence, so every comparison is bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "rig.h"

namespace {

using namespace lv2test;

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 300;  // more than the bypass path's runs of 256 frames
constexpr uint32_t kFade = 960;   // the crossfade, 20 ms at 48 kHz

struct Output {
  std::vector<float> left, right;
};

// Noise in [begin, end), silence elsewhere.
struct Burst {
  size_t begin, end;
};
std::vector<float> bursts(size_t frames, const std::vector<Burst>& spans, uint32_t seed) {
  std::vector<float> out(frames, 0.0f);
  uint32_t state = seed;
  for (size_t i = 0; i < frames; ++i) {
    state = state * 1664525u + 1013904223u;
    const float noise = static_cast<float>(state >> 8) * (2.0f / 16777216.0f) - 1.0f;
    for (const Burst& b : spans) {
      if (i >= b.begin && i < b.end) out[i] = 0.5f * noise;
    }
  }
  return out;
}

// A model with short echoes, few repeats and an output level below unity, so
// that the dry path's level changes at a switch.
void setModel(Lv2Instance& a, int32_t model, float mix = 60.0f) {
  a.control(kModel) = static_cast<float>(model);
  a.control(kSync) = 0.0f;
  a.control(kTime) = 60.0f;
  a.control(kRepeats) = 15.0f;
  a.control(kTweak) = 50.0f;
  a.control(kTweez) = 50.0f;
  a.control(kMix) = mix;
  a.control(kOutput) = -3.0f;
}

using Enabled = std::function<float(uint32_t block)>;

// Renders the input in blocks of kBlock with the enabled port set before
// each block to enabledOf(block).
Output render(int32_t model, const std::vector<float>& inL, const std::vector<float>& inR,
              const Enabled& enabledOf, float mix = 60.0f) {
  Lv2Instance a(kRate);
  EXPECT_TRUE(a.ok());
  Output out;
  out.left.assign(inL.size(), 0.0f);
  out.right.assign(inR.size(), 0.0f);
  if (!a.ok()) return out;
  setModel(a, model, mix);
  float enabled = 1.0f;
  a.connectHostControl(kEnabled, &enabled);
  for (size_t at = 0; at < inL.size(); at += kBlock) {
    enabled = enabledOf(static_cast<uint32_t>(at / kBlock));
    const uint32_t frames = static_cast<uint32_t>(std::min<size_t>(kBlock, inL.size() - at));
    a.run(&inL[at], &inR[at], &out.left[at], &out.right[at], frames);
  }
  return out;
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// What the bypassed output must be: the input plus the reference's tail,
// each alone where the other is zero.
float inputPlusTail(float x, float tail) {
  if (x == 0.0f) return tail;
  if (tail == 0.0f) return x;
  return tail + x;
}

// Off at block 20 (frame 6000) in silence, a burst while bypassed after the
// echoes have died away, on again at frame kOn in silence, then new input.
constexpr size_t kOff = 20 * kBlock;
constexpr size_t kOn = kOff + 1000 * kBlock;  // 6.25 s: the longest tail is under 3.5 s
constexpr size_t kFrames = kOn + 30 * kBlock;
const std::vector<Burst> kBefore = {{0, 4800}};
const std::vector<Burst> kBypassed = {{kOn - 9000, kOn - 1500}};
const std::vector<Burst> kAfter = {{kOn + 2000, kOn + 6000}};

TEST(Trails, EchoesRingOutAndTheInputPassesUntouched) {
  std::vector<Burst> all = kBefore;
  all.insert(all.end(), kBypassed.begin(), kBypassed.end());
  all.insert(all.end(), kAfter.begin(), kAfter.end());
  std::vector<Burst> heard = kBefore;  // what the lines hear: no input while bypassed
  heard.insert(heard.end(), kAfter.begin(), kAfter.end());
  const std::vector<float> inL = bursts(kFrames, all, 7), inR = bursts(kFrames, all, 8);
  const std::vector<float> refL = bursts(kFrames, heard, 7), refR = bursts(kFrames, heard, 8);
  const auto schedule = [](uint32_t b) {
    return b >= kOff / kBlock && b < kOn / kBlock ? 0.0f : 1.0f;
  };
  for (int32_t model = 0; model < kNumModels; ++model) {
    SCOPED_TRACE("model " + std::to_string(model));
    const Output a = render(model, inL, inR, schedule);
    const Output b = render(model, refL, refR, [](uint32_t) { return 1.0f; });
    size_t silentFrom = kOff;
    for (size_t i = kOff; i < kOn; ++i) {
      if (b.left[i] != 0.0f || b.right[i] != 0.0f) silentFrom = i + 1;
    }
    // The bypassed burst comes after the tail, so it must come out as it
    // went in.
    EXPECT_LT(silentFrom, kBypassed[0].begin) << "the tail outlasts the fixture's silence";
    long bad = -1;
    for (size_t i = 0; i < kFrames && bad < 0; ++i) {
      const bool bypassed = i >= kOff && i < kOn;
      const float wantL = bypassed ? inputPlusTail(inL[i], b.left[i]) : b.left[i];
      const float wantR = bypassed ? inputPlusTail(inR[i], b.right[i]) : b.right[i];
      if (!sameBits(a.left[i], wantL) || !sameBits(a.right[i], wantR)) bad = static_cast<long>(i);
    }
    EXPECT_EQ(bad, -1) << "differs first at frame " << bad;
  }
}

// The crossfade as the host sees it: the gain of each frame, from the
// first frame of the run in which the port's new value arrives, one step of
// 1/kFade per frame toward the new state, turning back mid-glide if the
// value changes again.
struct Glide {
  uint32_t position = kFade;
  std::vector<float> gains(bool enabled, uint32_t frames) {
    std::vector<float> g(frames);
    for (uint32_t i = 0; i < frames; ++i) {
      if (enabled && position < kFade) ++position;
      if (!enabled && position > 0) --position;
      g[i] = static_cast<float>(position) / static_cast<float>(kFade);
    }
    return g;
  }
};

// Runs of uneven length (LV2 hosts split their periods at automation
// events), cycled; the switches arrive in runs at different offsets of the
// fade.
constexpr uint32_t kRuns[] = {300, 37, 512, 1, 129, 256, 700};
constexpr size_t kNumRuns = sizeof kRuns / sizeof kRuns[0];

// Renders with the enabled port set before run r to enabledOf(r), in the
// runs above; inPlace gives the plug-in the output buffers as its inputs,
// as Ardour does.
Output renderRuns(int32_t model, const std::vector<float>& inL, const std::vector<float>& inR,
                  const std::function<bool(size_t run)>& enabledOf, bool inPlace) {
  Lv2Instance a(kRate);
  EXPECT_TRUE(a.ok());
  Output out;
  out.left = inL;
  out.right = inR;
  if (!a.ok()) return out;
  setModel(a, model);
  float enabled = 1.0f;
  a.connectHostControl(kEnabled, &enabled);
  size_t at = 0;
  for (size_t r = 0; at < inL.size(); ++r) {
    const uint32_t frames = static_cast<uint32_t>(std::min<size_t>(kRuns[r % kNumRuns], inL.size() - at));
    enabled = enabledOf(r) ? 1.0f : 0.0f;
    const float* l = inPlace ? &out.left[at] : &inL[at];
    const float* rr = inPlace ? &out.right[at] : &inR[at];
    a.run(l, rr, &out.left[at], &out.right[at], frames);
    at += frames;
  }
  return out;
}

// Switched in the middle of the sound: off, on again before the fade is
// over, off, and on after a long bypass. The output must be, bit for bit,
// the plug-in left enabled with its input scaled by the glide (what enters
// the lines) plus the input scaled by the rest of the glide (the dry path):
// nothing of the input enters while bypassed, the echoes go on as they
// are, and each switch starts in the first frame of the run it arrives in.
TEST(Trails, SwitchesMidSoundCrossfadeTheDryPathAndTheLinesInput) {
  constexpr size_t kFrames = 96000;
  const std::vector<float> inL = bursts(kFrames, {{0, kFrames}}, 3), inR = bursts(kFrames, {{0, kFrames}}, 4);
  const auto enabledOf = [](size_t r) { return r < 20 || (r >= 22 && r < 40) || r >= 130; };
  // The run each frame belongs to, and the glide the host should hear.
  std::vector<float> gain(kFrames);
  {
    Glide glide;
    size_t at = 0;
    for (size_t r = 0; at < kFrames; ++r) {
      const uint32_t frames = static_cast<uint32_t>(std::min<size_t>(kRuns[r % kNumRuns], kFrames - at));
      const std::vector<float> g = glide.gains(enabledOf(r), frames);
      std::copy(g.begin(), g.end(), gain.begin() + static_cast<long>(at));
      at += frames;
    }
  }
  std::vector<float> fedL(kFrames), fedR(kFrames);
  for (size_t i = 0; i < kFrames; ++i) {
    fedL[i] = gain[i] == 0.0f ? 0.0f : gain[i] * inL[i];
    fedR[i] = gain[i] == 0.0f ? 0.0f : gain[i] * inR[i];
  }
  size_t bypassedFrames = 0;
  for (float g : gain) bypassedFrames += g == 0.0f ? 1 : 0;
  ASSERT_GT(bypassedFrames, 20000u);  // the long bypass is fully off

  for (int32_t model = 0; model < kNumModels; ++model) {
    SCOPED_TRACE("model " + std::to_string(model));
    const Output a = renderRuns(model, inL, inR, enabledOf, /*inPlace=*/true);
    const Output b = renderRuns(model, fedL, fedR, [](size_t) { return true; }, false);
    long bad = -1;
    for (size_t i = 0; i < kFrames && bad < 0; ++i) {
      const float dryGain = 1.0f - gain[i];
      const float dryL = dryGain == 0.0f ? 0.0f : dryGain * inL[i];
      const float dryR = dryGain == 0.0f ? 0.0f : dryGain * inR[i];
      if (!sameBits(a.left[i], inputPlusTail(dryL, b.left[i])) ||
          !sameBits(a.right[i], inputPlusTail(dryR, b.right[i]))) {
        bad = static_cast<long>(i);
      }
    }
    EXPECT_EQ(bad, -1) << "differs first at frame " << bad << " (gain " << (bad >= 0 ? gain[bad] : 0.0f)
                       << ")";
  }
}

// No click at either switch: two low notes and their echoes, switched off
// and on while they sound. The largest step from one frame to the next
// around each switch stays within the largest step the sound itself takes
// (the plug-in left enabled, and the input, over the same span), where a
// switch without the crossfade would jump by far more.
TEST(Trails, NoStepAtEitherSwitchBeyondTheSignalsOwn) {
  constexpr size_t kFrames = 72000;
  constexpr size_t kOffAt = 24000, kOnAt = 48000;  // run boundaries: blocks of kBlock
  std::vector<float> inL(kFrames), inR(kFrames);
  for (size_t i = 0; i < kFrames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    inL[i] = static_cast<float>(0.3 * std::sin(2.0 * M_PI * 82.4 * t) + 0.2 * std::sin(2.0 * M_PI * 110.0 * t));
    inR[i] = static_cast<float>(0.3 * std::sin(2.0 * M_PI * 98.0 * t) + 0.2 * std::sin(2.0 * M_PI * 146.8 * t));
  }
  const auto schedule = [](uint32_t b) {
    return b >= kOffAt / kBlock && b < kOnAt / kBlock ? 0.0f : 1.0f;
  };
  const auto maxStep = [](const std::vector<float>& y, size_t from, size_t to) {
    float worst = 0.0f;
    for (size_t i = from + 1; i < to; ++i) worst = std::max(worst, std::fabs(y[i] - y[i - 1]));
    return worst;
  };
  float fixtureCatches = 0.0f;
  for (int32_t model = 0; model < kNumModels; ++model) {
    SCOPED_TRACE("model " + std::to_string(model));
    const Output a = render(model, inL, inR, schedule, 100.0f);
    const Output on = render(model, inL, inR, [](uint32_t) { return 1.0f; }, 100.0f);
    for (size_t at : {kOffAt, kOnAt}) {
      SCOPED_TRACE(at == kOffAt ? "switched off" : "switched on");
      // The sound's own steps: the output before and after the fade, and
      // the enabled output and the input during it.
      const size_t from = at - 1, to = at + kFade + 1;
      const float own = std::max({maxStep(a.left, at - kFade, at), maxStep(a.right, at - kFade, at),
                                  maxStep(a.left, to, to + kFade), maxStep(a.right, to, to + kFade),
                                  maxStep(on.left, from, to), maxStep(on.right, from, to),
                                  maxStep(inL, from, to), maxStep(inR, from, to)});
      const float got = std::max(maxStep(a.left, from, to), maxStep(a.right, from, to));
      // What a switch without a fade would do: from one output to the other.
      const float hard = std::max(std::fabs(a.left[at - 1] - (at == kOffAt ? inL[at] : on.left[at])),
                                  std::fabs(a.right[at - 1] - (at == kOffAt ? inR[at] : on.right[at])));
      EXPECT_LE(got, own) << "a switch without a fade would step by " << hard;
      fixtureCatches = std::max(fixtureCatches, hard / own);
    }
  }
  // (Under "Ducked" the echoes are held down while the notes sound, and its
  // enabled output is close to the bypassed one.)
  EXPECT_GT(fixtureCatches, 10.0f) << "no model shows a step to catch";
}

// After activate the echo starts from silence, so there is nothing to
// ring out or fade: the first run starts in the state the port gives, a
// bypassed one with the input untouched from its first frame. A NaN leaves
// the state as it was; a port never connected is enabled (the plain block,
// every other test of the bundle).
TEST(Trails, StartsInThePortsStateAfterActivate) {
  constexpr uint32_t kFrames = 4096;
  const std::vector<float> inL = bursts(kFrames, {{0, kFrames}}, 5), inR = bursts(kFrames, {{0, kFrames}}, 6);
  std::vector<float> outL(kFrames), outR(kFrames), refL(kFrames), refR(kFrames);
  Lv2Instance a(kRate), fresh(kRate);
  ASSERT_TRUE(a.ok() && fresh.ok());
  setModel(a, 7);
  setModel(fresh, 7);
  float enabled = 0.0f;
  a.connectHostControl(kEnabled, &enabled);
  a.run(inL.data(), inR.data(), outL.data(), outR.data(), kFrames / 2);
  enabled = NAN;
  a.run(&inL[kFrames / 2], &inR[kFrames / 2], &outL[kFrames / 2], &outR[kFrames / 2], kFrames / 2);
  EXPECT_TRUE(std::memcmp(outL.data(), inL.data(), kFrames * sizeof(float)) == 0 &&
              std::memcmp(outR.data(), inR.data(), kFrames * sizeof(float)) == 0)
      << "bypassed from the first frame, and a NaN keeps it so";

  // Switched on while the echo restarts: no fade in, the same samples as an
  // instance that was never bypassed.
  enabled = 1.0f;
  a.restart();
  a.run(inL.data(), inR.data(), outL.data(), outR.data(), kFrames);
  fresh.run(inL.data(), inR.data(), refL.data(), refR.data(), kFrames);
  EXPECT_TRUE(outL == refL && outR == refR) << "enabled from the first frame after activate";
}

}  // namespace
