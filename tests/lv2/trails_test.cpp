// The enabled port through lilv: switched off, the output is the input and
// the echoes already sounding ring out as they do after the input stops;
// switched on, new input enters again. The reference for both is the same
// plug-in enabled throughout, with the input it would have had if the
// bypassed span had been silence, so every comparison is bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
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
constexpr size_t kOn = kOff + 3000 * kBlock;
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
    std::printf("model %d: tail silent %zu frames after the switch\n", model, silentFrom - kOff);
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

}  // namespace
