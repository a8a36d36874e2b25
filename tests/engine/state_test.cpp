// Delay memory: sizes for a sample rate, smoothing coefficients, and what
// prepare and reset clear and keep.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine_rig.h"

namespace {

using namespace enginetest;

// An empty vector passes too, so this shows cleared memory only where the size is checked as well
// or the buffer was seen to hold signal before.
bool allZero(const std::vector<float>& v) {
  return std::all_of(v.begin(), v.end(), [](float x) { return x == 0.0f; });
}

TEST(State, BuffersAreSizedForTheRate) {
  struct Case {
    double rate;
    int32_t maxDelay, lineLength, pitchMax, pitchLength, reverseLength;
  };
  // The rows follow the rate: maxDelay is 2.7 s, pitchMax 0.15 s, both rounded down, and
  // reverseLength is maxDelay + 8. At 48000 that gives 129600, 7200 and 129608. The two line
  // lengths are powers of two above those maxima, and at 1 Hz, where the maxima shrink to 2 and 0,
  // they are still 16.
  const Case cases[] = {
      {44100, 119070, 131072, 6615, 8192, 119078},
      {48000, 129600, 131072, 7200, 8192, 129608},
      {96000, 259200, 262144, 14400, 16384, 259208},
      {1, 2, 16, 0, 16, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    Orvel9 fx;
    fx.prepare(c.rate, 512);
    for (const EchoVoice& v : fx.voices) {
      EXPECT_EQ(v.maxDelay, c.maxDelay);
      EXPECT_EQ(v.delayLine.size(), static_cast<size_t>(c.lineLength));
      // Length minus one wraps an index with a single AND, which works only because the length is
      // a power of two.
      EXPECT_EQ(v.delayMask, c.lineLength - 1);
      EXPECT_EQ(v.of<echo::PitchEcho>().maxTap, c.pitchMax);
      EXPECT_EQ(v.of<echo::PitchEcho>().line.size(), static_cast<size_t>(c.pitchLength));
      EXPECT_EQ(v.of<echo::PitchEcho>().mask, c.pitchLength - 1);
      EXPECT_EQ(v.of<echo::Reverse>().buffers[0].size(), static_cast<size_t>(c.reverseLength));
      EXPECT_EQ(v.of<echo::Reverse>().buffers[1].size(), static_cast<size_t>(c.reverseLength));
      EXPECT_TRUE(allZero(v.delayLine) && allZero(v.of<echo::PitchEcho>().line) &&
                  allZero(v.of<echo::Reverse>().buffers[0]) &&
                  allZero(v.of<echo::Reverse>().buffers[1]));
      EXPECT_EQ(v.writePos, 0);
      EXPECT_EQ(v.of<echo::PitchEcho>().writePos, 0);
    }
    EXPECT_EQ(fx.blockSampleRate, static_cast<float>(c.rate));
  }
}

TEST(State, SmoothingCoefficientsFollowTheTimeConstants) {
  Orvel9 fx;
  fx.prepare(48000.0, 512);
  // Each coefficient is 1 - exp(-1/n) for a time constant of n samples: at 48 kHz, 5280 is 110 ms,
  // 1200 is 25 ms and 1440 is 30 ms.
  EXPECT_NEAR(fx.delaySmooth, 1.0 - std::exp(-1.0 / 5280.0), 1e-7);
  EXPECT_NEAR(fx.feedbackSmooth, 1.0 - std::exp(-1.0 / 1200.0), 1e-7);
  EXPECT_NEAR(fx.mixSmooth, 1.0 - std::exp(-1.0 / 1200.0), 1e-7);
  EXPECT_NEAR(fx.tweakSmooth, 1.0 - std::exp(-1.0 / 1440.0), 1e-7);
  EXPECT_NEAR(fx.tweezSmooth, 1.0 - std::exp(-1.0 / 1440.0), 1e-7);

  // At 1 Hz every time constant is under one sample: no glide at all.
  fx.prepare(1.0, 512);
  for (float c :
       {fx.delaySmooth, fx.feedbackSmooth, fx.mixSmooth, fx.tweakSmooth, fx.tweezSmooth}) {
    // The comparison is exact on purpose: 110 ms at 1 Hz is 0.11 samples, for which the formula
    // alone gives about 0.99989, so a glide would still fall short of its target after one step.
    EXPECT_EQ(c, 1.0f);
  }
}

TEST(State, PrepareDiscardsEchoesAtAnyRate) {
  // The second pass prepares at the rate already in use, where the sizes do not change and old
  // echoes could survive if clearing depended on a resize.
  for (double second : {96000.0, 48000.0}) {
    SCOPED_TRACE(second);
    Rig rig(48000.0);
    rig.model(kModelDigital).synced(10, 120.0).start();
    rig.render(dual(noise(4800, 0.5f)));
    // Without signal in the line beforehand, the zero checks after prepare would prove nothing.
    ASSERT_FALSE(allZero(rig.fx->voices[0].delayLine));
    rig.fx->prepare(second, 512);
    for (const EchoVoice& v : rig.fx->voices) {
      EXPECT_TRUE(allZero(v.delayLine));
      EXPECT_TRUE(allZero(v.of<echo::Reverse>().buffers[0]));
    }
  }
}

TEST(State, PrepareRestartsReverseAndShifterWithinTheNewBuffers) {
  Rig rig(96000.0);
  rig.model(kModelReverse).timeMs(2000).set(kParamRepeats, 50).start();
  rig.render(dual(noise(96000 * 3, 0.5f)), 512);
  EchoVoice& v = rig.fx->voices[0];
  // 2000 ms at 96 kHz is 192000 samples, and three seconds of input run past one such segment. A
  // play length this large lies far outside the buffers of the 8 kHz prepare below, about 21600
  // samples, so keeping it would read past their end.
  ASSERT_GT(v.of<echo::Reverse>().playLength, 100000);
  rig.set(kParamModel, kModelPitchEcho).set(kParamTweak, 100);
  rig.render(dual(noise(9600, 0.5f)));
  // The shifter has to be moving, or the zero phase expected after prepare would hold by itself.
  ASSERT_NE(v.of<echo::PitchEcho>().phase, 0.0f);

  // A smaller rate without a reset, as the audio callback prepares.
  rig.fx->prepare(8000.0, 512);
  for (const EchoVoice& voice : rig.fx->voices) {
    EXPECT_EQ(voice.of<echo::Reverse>().active, 0);
    EXPECT_EQ(voice.of<echo::Reverse>().writePos, 0);
    EXPECT_EQ(voice.of<echo::Reverse>().segment, 0);
    EXPECT_EQ(voice.of<echo::Reverse>().playLength, 0);
    EXPECT_EQ(voice.of<echo::PitchEcho>().phase, 0.0f);
  }
}

TEST(State, ResetClearsTheRunningStateAndSnapsControls) {
  Rig rig;
  rig.model(kModelTapeEcho).set(kParamMix, 80).set(kParamTweak, 90).set(kParamTweez, 10).start();
  rig.render(dual(noise(48000, 0.8f)));
  const uint32_t seed = rig.fx->voices[0].of<echo::TapeEcho>().noiseSeed;
  // The seed must have moved on by now, otherwise the check after the reset could not tell a
  // sequence that continues from one that starts over.
  ASSERT_NE(seed, 12345u);
  EXPECT_EQ(rig.fx->voices[1].of<echo::TapeEcho>().noiseSeed,
            seed);  // both channels draw the same noise

  Orvel9& fx = *rig.fx;
  fx.reset();
  for (const EchoVoice& v : fx.voices) {
    EXPECT_TRUE(allZero(v.delayLine) && allZero(v.of<echo::PitchEcho>().line));
    EXPECT_EQ(v.toneState, 0.0f);
    EXPECT_EQ(v.lowCutState, 0.0f);
    EXPECT_EQ(v.modPhase, 0.0f);
    EXPECT_EQ(v.of<echo::TapeEcho>().noiseLevel, 0.0f);
    EXPECT_EQ(v.writePos, 0);
    // The noise sequence runs on across resets.
    EXPECT_EQ(v.of<echo::TapeEcho>().noiseSeed, seed);
  }
  EXPECT_TRUE(fx.firstBlock);
  EXPECT_FLOAT_EQ(fx.mixCurrent, 0.8f);
  // Current and target are compared exactly: the reset lands on the target, leaving no glide for
  // the next block.
  EXPECT_EQ(fx.mixTarget, fx.mixCurrent);
  EXPECT_FLOAT_EQ(fx.tweakCurrent, 0.9f);
  EXPECT_FLOAT_EQ(fx.tweezCurrent, 0.1f);
  EXPECT_EQ(fx.lfoPhaseA, 0.0f);
  EXPECT_EQ(fx.lfoPhaseC, 0.0f);
  EXPECT_EQ(fx.envelope, 0.0f);
  // Sizes and coefficients stay.
  EXPECT_EQ(fx.voices[0].delayLine.size(), 131072u);
  EXPECT_NEAR(fx.delaySmooth, 1.0 - std::exp(-1.0 / 5280.0), 1e-7);
}

// A reset may come before any prepare: it has to cope with empty buffers and not allocate them,
// while the controls still take their default values, 35 % mix and 50 % for tweak and tweez.
TEST(State, ResetBeforePrepareOnlySetsTheControls) {
  Orvel9 fx;
  fx.reset();
  EXPECT_TRUE(fx.voices[0].delayLine.empty());
  EXPECT_TRUE(fx.voices[1].of<echo::Reverse>().buffers[1].empty());
  EXPECT_FLOAT_EQ(fx.mixCurrent, 0.35f);
  EXPECT_FLOAT_EQ(fx.tweakCurrent, 0.5f);
  EXPECT_FLOAT_EQ(fx.tweezCurrent, 0.5f);
}

TEST(State, ProcessWithoutDelayMemoryPassesTheDryInput) {
  Rig rig;
  // With mix at 100 the dry signal would normally give way to the echoes, so getting it back in
  // full shows that mix is ignored without memory, while the output level still applies.
  rig.set(kParamOutput, -6).set(kParamMix, 100);
  const Stereo in = dual(noise(256, 0.5f));
  const Stereo out = rig.render(in);  // never prepared
  // Decibels to a linear factor, dB / 20 as the exponent: -6 dB gives about 0.501. The level is
  // read back from the engine, so the expected gain uses the value it actually holds.
  const float gain = std::pow(10.0f, rig.fx->getParamPlain(kParamOutput) * 0.05f);
  for (size_t i = 0; i < in.frames(); ++i) {
    ASSERT_FLOAT_EQ(out.left[i], in.left[i] * gain) << i;
    ASSERT_FLOAT_EQ(out.right[i], in.right[i] * gain) << i;
  }
}

}  // namespace
