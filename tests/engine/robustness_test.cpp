// What no setting and no input may do: put a non-finite value into the
// state or the output, grow without bound, ring forever, leave a buffer, or
// make a reset less than a fresh start.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "engine_rig.h"

namespace {

using namespace enginetest;

bool finite(const std::vector<float>& v) {
  for (float x : v) {
    if (!std::isfinite(x)) return false;
  }
  return true;
}

// Every float the engine keeps between samples is finite.
::testing::AssertionResult stateIsFinite(const Orvel9& fx) {
  for (int c = 0; c < 2; ++c) {
    const EchoVoice& v = fx.voices[c];
    if (!finite(v.delayLine) || !finite(v.of<echo::PitchEcho>().line) ||
        !finite(v.of<echo::Reverse>().buffers[0]) || !finite(v.of<echo::Reverse>().buffers[1])) {
      return ::testing::AssertionFailure() << "a buffer of voice " << c;
    }
    for (float x :
         {v.toneState, v.lowCutState, v.of<echo::PitchEcho>().phase, v.of<echo::LoRes>().held,
          v.of<echo::LoRes>().counter, v.modPhase, v.of<echo::TapeEcho>().noiseLevel}) {
      if (!std::isfinite(x)) return ::testing::AssertionFailure() << "a field of voice " << c;
    }
  }
  for (float x : {fx.delayCurrent, fx.feedbackCurrent, fx.mixCurrent, fx.tweakCurrent,
                  fx.tweezCurrent, fx.lfoPhaseA, fx.lfoPhaseB, fx.lfoPhaseC, fx.envelope,
                  fx.postOf<echo::Ducked>().duckLevel, fx.postOf<echo::AutoVol>().swellGain}) {
    if (!std::isfinite(x)) return ::testing::AssertionFailure() << "an engine field";
  }
  return ::testing::AssertionSuccess();
}

TEST(Robustness, ANonFiniteResultIsWrittenAsZero) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float input, outputDb, expected;
  };
  const Case cases[] = {
      {FLT_MAX, 0, FLT_MAX},     // finite after the level: written as it is
      {FLT_MAX, 6, 0.0f},        // doubled past the float range
      {std::nanf(""), 0, 0.0f},  // a non-finite input is silence
      {inf, 0, 0.0f},           {-inf, 6, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.input << " at " << c.outputDb << " dB");
    Rig rig;
    rig.model(kModelDigital).set(kParamOutput, c.outputDb).start();
    Stereo in(4);
    in.left[2] = in.right[2] = c.input;
    const Stereo out = rig.render(in);
    EXPECT_EQ(out.left[2], c.expected);
    EXPECT_EQ(out.right[2], c.expected);
  }
}

TEST(Robustness, EveryModelRecoversFromABurstOfNonFiniteAndHugeSamples) {
  // Two instances hear the same signal, one with a burst of NaN, +-Inf and
  // +-FLT_MAX where the other hears silence. Until the burst's first echo the
  // outputs are identical (the dry path is back at once); afterwards the
  // disturbed one's echoes converge to the undisturbed ones.
  const double rate = 24000.0;
  const size_t before = 2400, burst = 128, after = 36000;
  const size_t frames = before + burst + after;
  Stereo clean;
  clean.left = noise(frames, 0.3f, 7);
  clean.right = noise(frames, 0.3f, 8);
  Stereo hit = clean;
  const float inf = std::numeric_limits<float>::infinity();
  const float nasty[] = {std::nanf(""), inf, -inf, FLT_MAX, -FLT_MAX, FLT_MAX, FLT_MAX, -FLT_MAX};
  for (size_t i = 0; i < burst; ++i) {
    clean.left[before + i] = clean.right[before + i] = 0.0f;
    hit.left[before + i] = nasty[i % 8];
    hit.right[before + i] = nasty[(i + 3) % 8];
  }
  for (int32_t m = 0; m < kModelCount; ++m) {
    SCOPED_TRACE(ModelTable[static_cast<size_t>(m)]);
    auto setUp = [&](Rig& rig) {
      // "Ducked" at tweak 0 keeps its post stage neutral, so both instances
      // can be compared sample by sample even though the burst fills its
      // envelope with a huge peak.
      rig.model(m).timeMs(100).set(kParamTweak, m == kModelDucked ? 0.0f : 50.0f);
      rig.start();
    };
    Rig a(rate), b(rate);
    setUp(a);
    setUp(b);
    const Stereo ref = a.render(clean, 128);
    Stereo out(frames);
    for (size_t pos = 0; pos < frames; pos += 128) {
      b.processBlock(hit.left.data() + pos, hit.right.data() + pos, out.left.data() + pos,
                     out.right.data() + pos, 128);
      if (pos == before) {
        EXPECT_TRUE(stateIsFinite(*b.fx)) << "during the burst";
      }
    }
    EXPECT_TRUE(stateIsFinite(*b.fx));
    EXPECT_TRUE(allFinite(out));
    // The shallowest read of any model is a quarter of the delay ("Multi-Head"
    // head 1, "Dual Delay" at ratio 0.25): until then no echo of the burst.
    const size_t D = static_cast<size_t>(a.fx->delayTarget);
    for (size_t i = before + burst; i < before + D / 4 - 4; ++i) {
      ASSERT_EQ(out.left[i], ref.left[i]) << i;
      ASSERT_EQ(out.right[i], ref.right[i]) << i;
    }
    float worst = 0.0f;
    for (size_t i = frames - 4800; i < frames; ++i) {
      worst = std::max(
          {worst, std::fabs(out.left[i] - ref.left[i]), std::fabs(out.right[i] - ref.right[i])});
    }
    // "Lo-Res" rounds to 1/512 at tweak 50: two instances whose states once
    // differed keep picking neighbouring steps now and then, so their echoes
    // agree to within a step times feedback and mix, not exactly.
    EXPECT_LT(worst, m == kModelLoRes ? 1e-3f : 1e-4f);
    EXPECT_GT(peak(ref.left, frames - 4800), 0.1f);  // there is signal to compare
  }
}

TEST(Robustness, FullRepeatsStayBoundedInEveryModel) {
  for (int32_t m = 0; m < kModelCount; ++m) {
    SCOPED_TRACE(ModelTable[static_cast<size_t>(m)]);
    Rig rig(8000.0);
    rig.model(m).timeMs(60).set(kParamRepeats, 100).set(kParamMix, 100).set(kParamOutput, 0);
    rig.set(kParamTweak, 100).set(kParamTweez, 100).start();
    Stereo in;
    in.left = noise(24000, 1.0f, 11);
    in.right = noise(24000, 1.0f, 12);
    const Stereo out = rig.render(in, 256);
    EXPECT_TRUE(allFinite(out));
    EXPECT_TRUE(stateIsFinite(*rig.fx));
    // Full-scale input plus at most +-0.55 recirculating, a few heads and the
    // 1.2 wet factor: far below this.
    EXPECT_LT(std::max(peak(out.left), peak(out.right)), 6.0f);
  }
}

// Renders a second of `in`, then silence until the output stays below
// -80 dB of the loudest output for half a second; false if that takes
// longer than `limitSeconds`.
bool decaysToSilence(Rig& rig, double limitSeconds, double* seconds) {
  const size_t rate = static_cast<size_t>(rig.rate());
  Stereo in;
  in.left = noise(rate, 0.5f, 21);
  in.right = sine(rate, 330.0f, static_cast<float>(rate), 0.5f);
  const Stereo first = rig.render(in, 256);
  const float loudest = std::max(peak(first.left), peak(first.right));
  const Stereo silence(rate / 2);
  for (double t = 1.0; t < limitSeconds; t += 0.5) {
    const Stereo out = rig.render(silence, 256);
    if (!allFinite(out)) return false;
    if (std::max(peak(out.left), peak(out.right)) < 1e-4f * loudest) {
      *seconds = t;
      return true;
    }
  }
  return false;
}

TEST(Robustness, EveryFactoryProgramDecaysToSilence) {
  for (int p = 0; p < 16; ++p) {
    Rig rig(8000.0);
    rig.fx->selectProgram(p);
    SCOPED_TRACE(rig.fx->programs[static_cast<size_t>(p)].name);
    rig.start();
    double seconds = 0.0;
    EXPECT_TRUE(decaysToSilence(rig, 40.0, &seconds));
    EXPECT_TRUE(stateIsFinite(*rig.fx));
  }
}

// At the default settings. Higher repeats may ring on by design in two
// models: the drive of "Tube Echo" has a small-signal gain above 1 (2.2 at
// tweak 50), and the rounding of "Lo-Res" sustains a limit cycle of one step
// once the loop gain reaches 0.5.
TEST(Robustness, EveryModelDecaysToSilence) {
  for (int32_t m = 0; m < kModelCount; ++m) {
    SCOPED_TRACE(ModelTable[static_cast<size_t>(m)]);
    Rig rig(8000.0);
    rig.model(m).start();
    double seconds = 0.0;
    EXPECT_TRUE(decaysToSilence(rig, 40.0, &seconds));
  }
}

TEST(Robustness, NoRateTooLowOrTooHighForAnyModel) {
  // Below about 21 Hz the reverse buffers are shorter than 64 samples and
  // the delay's limits 8 .. maxDelay - 64 cross; every index must still stay
  // inside its buffer. Rates that are no rates at all count as 1 Hz.
  for (double rate : {1.0, 10.0, 22.0, 1000.0, 192000.0, 0.0, -5.0}) {
    for (int32_t m = 0; m < kModelCount; ++m) {
      SCOPED_TRACE(testing::Message() << rate << " Hz " << ModelTable[static_cast<size_t>(m)]);
      Rig rig(rate);
      rig.model(m).timeMs(20).set(kParamRepeats, 90).set(kParamTweak, 100).start();
      Stereo in;
      in.left = noise(600, 0.8f, 31);
      in.right = noise(600, 0.8f, 32);
      const Stereo out = rig.render(in, 37);
      EXPECT_TRUE(allFinite(out));
      EXPECT_TRUE(stateIsFinite(*rig.fx));
      for (const EchoVoice& v : rig.fx->voices) {
        const int32_t length = static_cast<int32_t>(v.of<echo::Reverse>().buffers[0].size());
        EXPECT_LE(v.of<echo::Reverse>().segment, length);
        EXPECT_LE(v.of<echo::Reverse>().playLength, length);
        EXPECT_LT(v.of<echo::Reverse>().writePos, std::max(v.of<echo::Reverse>().segment, 1));
        EXPECT_GE(v.of<echo::PitchEcho>().phase, 0.0f);
        EXPECT_LE(v.of<echo::PitchEcho>().phase, 1.0f);
      }
    }
  }
}

TEST(Robustness, RenderResetRenderIsBitIdentical) {
  Stereo in;
  in.left = noise(12000, 0.5f, 41);
  in.right = sine(12000, 220.0f, 48000.0f, 0.4f);
  for (int32_t m = 0; m < kModelCount; ++m) {
    SCOPED_TRACE(ModelTable[static_cast<size_t>(m)]);
    Rig rig;
    rig.model(m).timeMs(60).set(kParamRepeats, 70).set(kParamTweak, 80).start();
    const uint32_t seed0 = rig.fx->voices[0].of<echo::TapeEcho>().noiseSeed,
                   seed1 = rig.fx->voices[1].of<echo::TapeEcho>().noiseSeed;
    const Stereo first = rig.render(in, 100);
    rig.fx->reset();
    // The flutter noise runs on across a reset by design; give it its
    // starting point back so that everything else can be compared.
    rig.fx->voices[0].of<echo::TapeEcho>().noiseSeed = seed0;
    rig.fx->voices[1].of<echo::TapeEcho>().noiseSeed = seed1;
    const Stereo second = rig.render(in, 100);
    EXPECT_EQ(first.left, second.left);
    EXPECT_EQ(first.right, second.right);
  }
}

}  // namespace
