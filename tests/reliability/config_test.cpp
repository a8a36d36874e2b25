// Configurations a host imposes: sample-rate changes between blocks (with
// and without a resume, while "Reverse" records a segment and "Pitch Echo"
// fills its window), block sizes from 1 to 8192 frames including blocks
// larger than announced, in-place buffers, null channel pointers, hostile
// sample rates and many instances in a row. The output must stay finite and
// bounded; the sanitizer build checks the memory accesses of the same runs.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "harness.h"
#include "player.h"

namespace {

using namespace reliability;

// Under qemu the rate changes come faster, with a shorter "Reverse" segment.
#if defined(RELIABILITY_CROSS)
constexpr float kSegmentMs = 300.0f;
constexpr float kStepSeconds = 0.13f;
#else
constexpr float kSegmentMs = 700.0f;
constexpr float kStepSeconds = 0.3f;
#endif

void expectSane(const std::vector<std::vector<float>>& out, const std::string& what) {
  for (int c = 0; c < 2; ++c) {
    const int64_t bad = firstNonFinite(out[c].data(), out[c].size());
    EXPECT_EQ(bad, -1) << what << ": channel " << c << " sample " << bad << " is not finite";
    EXPECT_LE(peak(out[c].data(), out[c].size()), kOutputBound) << what << ": channel " << c;
  }
}

class Config : public ::testing::TestWithParam<int32_t> {
 protected:
  void SetUp() override { library_ = openPlugin(); }
  std::shared_ptr<host::Library> library_;
};

// Rates up and down, from 192 kHz to 1 Hz and back, every step a little
// under half a "Reverse" segment long (so the segment is always
// mid-recording at the change, and the shifter window is full). Odd steps suspend, change and
// resume as a careful host does; even steps change the rate between two blocks without a resume, so
// the next block prepares without a reset and the running positions of the larger buffers meet
// smaller ones.
TEST_P(Config, SampleRateChangesBetweenBlocks) {
  const int32_t model = GetParam();
  Player player(library_);
  ASSERT_TRUE(player.ok());
  Settings s;
  s.model = model;
  s.timeMs = kSegmentMs;
  s.tweak = 100.0f;  // "Pitch Echo" an octave up per repeat
  player.apply(s);
  host::Instance& i = player.instance();
  i.setBlockSize(512);

  const float rates[] = {44100.0f, 8000.0f, 48000.0f, 1.0f,      96000.0f, 192000.0f,
                         44100.0f, 1.0f,    8000.0f,  192000.0f, 22050.0f, 48000.0f};
  int step = 0;
  for (float rate : rates) {
    if (step % 2 == 1) {
      i.suspend();
      i.setSampleRate(rate);
      i.resume();
    } else {
      i.setSampleRate(rate);
    }
    const size_t frames = std::max<size_t>(64, static_cast<size_t>(rate * kStepSeconds));
    const auto out = player.render(noise(frames, 0.7f, 11 + step), {512, 333, 1});
    expectSane(out, modelName(model) + " at " + std::to_string(rate) + " Hz, step " +
                        std::to_string(step));
    ++step;
  }
}

// Any partition of the same input into blocks renders the same output, bit
// for bit: the parameters do not change, so every block maps them to the
// same targets. Blocks of 1 frame, blocks above the announced 512 (up to
// 8192) and an irregular partition against blocks of the announced size; at
// 48 kHz, and at 8 kHz for long enough that the delay line's write position
// goes round its end (reads that straddle the end of the line).
TEST_P(Config, BlockPartitionsRenderIdentically) {
  const int32_t model = GetParam();
  Settings s;
  s.model = model;
  s.timeMs = 40.0f;
  const struct {
    float rate;
    size_t frames;
  } runs[] = {{48000.0f, 9000}, {8000.0f, 40000}};
  for (const auto& run : runs) {
    const auto in = noise(run.frames, 0.5f);
    auto renderWith = [&](const std::vector<int32_t>& sizes) {
      Player player(library_);
      player.apply(s);
      player.instance().setSampleRate(run.rate);
      player.instance().setBlockSize(512);
      player.instance().resume();
      return player.render(in, sizes);
    };

    const auto reference = renderWith({512});
    const std::vector<std::vector<int32_t>> partitions = {
        {8192},
        {4096, 1, 2, 3, 2049},
        {1},
        {1, 700, 13, 513, 64, 1, 1, 1200, 257},
    };
    for (const auto& sizes : partitions) {
      const auto out = renderWith(sizes);
      for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(firstDifference(out[c], reference[c]), -1)
            << modelName(model) << " at " << run.rate << " Hz, channel " << c
            << ", blocks starting " << sizes[0];
      }
    }
  }
}

// A host processing in place (outputs are the input buffers, for one or
// both channels) gets the same output as one with separate buffers.
TEST_P(Config, InPlaceBuffersMatchSeparateOnes) {
  const int32_t model = GetParam();
  Settings s;
  s.model = model;
  const size_t frames = 6000;
  const int32_t block = 256;
  const auto in = noise(frames, 0.5f, 5);

  // inPlace[c]: channel c's output buffer is its input buffer.
  auto renderWith = [&](bool inPlace0, bool inPlace1) {
    Player player(library_);
    player.apply(s);
    auto input = in;
    std::vector<std::vector<float>> separate(2, std::vector<float>(frames, 0.0f));
    for (size_t start = 0; start < frames; start += block) {
      const auto n = static_cast<int32_t>(std::min<size_t>(block, frames - start));
      float* ins[2] = {input[0].data() + start, input[1].data() + start};
      float* outs[2] = {inPlace0 ? ins[0] : separate[0].data() + start,
                        inPlace1 ? ins[1] : separate[1].data() + start};
      player.instance().processReplacing(ins, outs, n);
    }
    return std::vector<std::vector<float>>{inPlace0 ? input[0] : separate[0],
                                           inPlace1 ? input[1] : separate[1]};
  };

  const auto reference = renderWith(false, false);
  expectSane(reference, modelName(model));
  const bool layouts[][2] = {{true, true}, {true, false}, {false, true}};
  for (const auto& layout : layouts) {
    const auto out = renderWith(layout[0], layout[1]);
    for (int c = 0; c < 2; ++c) {
      EXPECT_EQ(firstDifference(out[c], reference[c]), -1)
          << modelName(model) << ", in place " << layout[0] << layout[1] << ", channel " << c;
    }
  }
}

// Null pointers where a host has no buffer: a null input array or input
// channel reads as silence, a null output channel is skipped while the other
// channel plays on unchanged, and a null output array is refused outright.
TEST_P(Config, NullChannelPointers) {
  const int32_t model = GetParam();
  Settings s;
  s.model = model;
  const size_t frames = 4000;
  const int32_t block = 500;
  auto in = noise(frames, 0.5f, 9);
  const std::vector<float> silence(frames, 0.0f);

  // Renders with the given inputs; `nullIns` passes a null input array,
  // `nullIn`/`nullOut` null out one channel (-1: none).
  auto renderWith = [&](const std::vector<std::vector<float>>& source, bool nullIns, int nullIn,
                        int nullOut) {
    Player player(library_);
    player.apply(s);
    auto input = source;
    std::vector<std::vector<float>> out(2, std::vector<float>(frames, 0.0f));
    for (size_t start = 0; start < frames; start += block) {
      float* ins[2] = {input[0].data() + start, input[1].data() + start};
      float* outs[2] = {out[0].data() + start, out[1].data() + start};
      if (nullIn >= 0) ins[nullIn] = nullptr;
      if (nullOut >= 0) outs[nullOut] = nullptr;
      player.instance().processReplacing(nullIns ? nullptr : ins, outs, block);
    }
    return out;
  };

  const auto reference = renderWith(in, false, -1, -1);
  const auto silent = renderWith({silence, silence}, false, -1, -1);
  const auto rightOnly = renderWith({silence, in[1]}, false, -1, -1);
  const auto leftOnly = renderWith({in[0], silence}, false, -1, -1);
  const std::string name = modelName(model);

  const auto noInputs = renderWith(in, true, -1, -1);
  const auto noLeftIn = renderWith(in, false, 0, -1);
  const auto noRightIn = renderWith(in, false, 1, -1);
  const auto noLeftOut = renderWith(in, false, -1, 0);
  const auto noRightOut = renderWith(in, false, -1, 1);
  for (int c = 0; c < 2; ++c) {
    EXPECT_EQ(firstDifference(noInputs[c], silent[c]), -1) << name << ": null inputs, out " << c;
    EXPECT_EQ(firstDifference(noLeftIn[c], rightOnly[c]), -1) << name << ": null in 0, out " << c;
    EXPECT_EQ(firstDifference(noRightIn[c], leftOnly[c]), -1) << name << ": null in 1, out " << c;
  }
  EXPECT_EQ(firstDifference(noLeftOut[1], reference[1]), -1) << name << ": null out 0";
  EXPECT_EQ(firstDifference(noRightOut[0], reference[0]), -1) << name << ": null out 1";
  EXPECT_EQ(peak(noLeftOut[0].data(), frames), 0.0f) << name << ": null out 0 was written";

  // A null output array: nothing is touched, the instance plays on.
  Player player(library_);
  player.apply(s);
  float* ins[2] = {in[0].data(), in[1].data()};
  player.instance().processReplacing(ins, nullptr, block);
  expectSane(player.render(in, {block}), name + " after a null output array");
}

INSTANTIATE_TEST_SUITE_P(Models, Config, ::testing::ValuesIn(modelsToRun()),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                           return "model" + std::to_string(info.param);
                         });

// Sample rates no host should send: zero, negative, not a number, infinite,
// denormal-small and absurdly large. The instance must neither fail nor
// allocate without bound; its output stays finite, and after the host sends
// a real rate it echoes again.
TEST(HostileSampleRates, InstanceStaysUsable) {
  auto library = openPlugin();
  const float rates[] = {0.0f,
                         -48000.0f,
                         std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(),
                         1e-30f,
                         FLT_MAX,
                         3.0e9f};
  for (float rate : rates) {
    SCOPED_TRACE("rate " + std::to_string(rate));
    Player player(library);
    ASSERT_TRUE(player.ok());
    Settings s;
    s.timeMs = 30.0f;
    s.mix = 100.0f;
    player.apply(s);
    host::Instance& i = player.instance();
    i.setSampleRate(rate);
    expectSane(player.render(noise(2048, 0.5f), {512}), "first blocks");
    i.resume();
    expectSane(player.render(noise(2048, 0.5f), {512}), "after a resume");

    // A real rate again: an impulse comes back as an echo 30 ms later.
    i.suspend();
    i.setSampleRate(48000.0f);
    i.resume();
    std::vector<std::vector<float>> impulse(2, std::vector<float>(4800, 0.0f));
    impulse[0][0] = impulse[1][0] = 1.0f;
    const auto out = player.render(impulse, {512});
    expectSane(out, "at 48000 Hz");
    EXPECT_GT(peak(out[0].data() + 1000, 3800), 0.05f) << "no echo at 48000 Hz afterwards";
  }
}

// A hundred instances made, run and closed one after the other; each leaves
// nothing behind that the next one notices (the sanitizer build checks that
// nothing leaks).
TEST(ManyInstances, HundredInARow) {
  auto library = openPlugin();
  const float rates[] = {44100.0f, 48000.0f, 96000.0f, 8000.0f};
  std::vector<std::vector<float>> first;
  for (int n = 0; n < 100; ++n) {
    Player player(library);
    ASSERT_TRUE(player.ok()) << "instance " << n;
    Settings s;
    s.model = n % kNumModels;
    player.apply(s);
    player.instance().setSampleRate(rates[n % 4]);
    player.instance().setBlockSize(256);
    if (n % 2 == 0) player.instance().resume();
    const auto out = player.render(noise(1024, 0.5f, 21), {256});
    expectSane(out, "instance " + std::to_string(n));
    if (n == 0) {
      first = out;
    } else if (n % 60 == 0) {
      // Same model, rate and history as instance 0: the same output.
      EXPECT_EQ(firstDifference(out[0], first[0]), -1) << "instance " << n;
    }
    player.instance().close();
  }
}

}  // namespace
