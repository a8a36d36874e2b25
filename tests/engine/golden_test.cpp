// Golden renders: every model renders one fixed scenario through our host and
// the built plug-in, and the output's hash must match its table. The same
// table holds for the x86-64, 64-bit Arm and 32-bit Arm builds, which is
// what shows that they render bit-identical output. A second table holds
// whole sessions: several seconds at other sample rates, with automation and
// model changes in blocks of changing size, silence, extreme samples and
// processing in place. The tables are in golden_tables.h, by model name.
//
// After an intended change of the sound, regenerate them with
//   ORVEL9_PRINT_GOLDEN=1 ./engine_host_test --gtest_filter='Golden.*'
// (on any one build; then confirm the other two agree) and paste the lines it
// prints. Never regenerate it to make an unexplained difference go away: a
// mismatch on one build only means that build computes differently (a
// contracted multiply-add, a missing std::fma, a math-library difference).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/models.h"
#include "host/vsthost.h"
#include "tests/engine/golden_tables.h"

namespace {

using enginetest::goldenOf;
using enginetest::kGoldenRenders;
using enginetest::kGoldenSessions;
using enginetest::kGoldenSessionThroughEveryModel;

// Where the golden tables leave a model out, the render has nothing to match.
void expectGolden(const uint64_t* golden, uint64_t h, const char* table, const char* model) {
  if (golden == nullptr) {
    ADD_FAILURE() << "no entry for \"" << model << "\" in " << table
                  << " (tests/engine/golden_tables.h); print it with ORVEL9_PRINT_GOLDEN=1";
    return;
  }
  EXPECT_EQ(h, *golden) << std::hex << "0x" << h;
}

constexpr double kRate = 48000.0;
constexpr size_t kHalf = 24000;  // half a second, then the settings change

// The normalized value of the "model" parameter that selects model m.
float modelValue(int32_t m) { return static_cast<float>(m) / static_cast<float>(kModelCount - 1); }

// FNV-1a over the bits of every sample, left then right per frame.
uint64_t hashOf(const std::vector<std::vector<float>>& out) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < out[0].size(); ++i) {
    for (size_t c = 0; c < 2; ++c) {
      uint32_t bits;
      std::memcpy(&bits, &out[c][i], sizeof bits);
      for (int b = 0; b < 4; ++b) {
        h ^= (bits >> (8 * b)) & 0xffu;
        h *= 1099511628211ull;
      }
    }
  }
  return h;
}

// A second of test signal, made with integer arithmetic only so that it is
// the same bits on every build: plucked tones (a triangle wave under a
// decaying envelope) every 150 ms, a noise floor, and a different pattern on
// the right.
std::vector<std::vector<float>> testSignal() {
  std::vector<std::vector<float>> in(2, std::vector<float>(2 * kHalf));
  uint32_t seed = 2024;
  for (size_t i = 0; i < 2 * kHalf; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const float noise = static_cast<float>(static_cast<int32_t>(seed >> 9) - (1 << 22)) /
                        static_cast<float>(1 << 22) * 0.01f;
    const size_t t = i % 7200;  // 150 ms
    const size_t period = 40 + 20 * ((i / 7200) % 5);
    const float tri = 4.0f * std::fabs(static_cast<float>(t % period) / period - 0.5f) - 1.0f;
    const float env = t < 4000 ? 1.0f - static_cast<float>(t) / 4000.0f : 0.0f;
    in[0][i] = 0.7f * tri * env + noise;
    in[1][i] = (i / 3000) % 4 == 1 ? 0.5f * tri : noise;
  }
  return in;
}

void setAll(host::Instance& fx, const float (&values)[9]) {
  for (int32_t k = 0; k < 9; ++k) fx.setParameter(k, values[k]);
}

TEST(Golden, EveryModelRendersTheReferenceOutput) {
  std::string error;
  auto library = host::Library::open(ORVEL9_PLUGIN_PATH, &error);
  ASSERT_NE(library, nullptr) << error;
  const auto in = testSignal();
  const std::vector<std::vector<float>> firstIn = {
      std::vector<float>(in[0].begin(), in[0].begin() + kHalf),
      std::vector<float>(in[1].begin(), in[1].begin() + kHalf)};
  const std::vector<std::vector<float>> secondIn = {
      std::vector<float>(in[0].begin() + kHalf, in[0].end()),
      std::vector<float>(in[1].begin() + kHalf, in[1].end())};
  const bool print = std::getenv("ORVEL9_PRINT_GOLDEN") != nullptr;

  if (print) std::printf("kGoldenRenders:\n");
  for (int32_t m = 0; m < kModelCount; ++m) {
    SCOPED_TRACE(ModelTable[m]);
    auto fx = host::Instance::create(library, host::HostConfig(), &error);
    ASSERT_NE(fx, nullptr) << error;
    fx->setSampleRate(static_cast<float>(kRate));
    fx->setBlockSize(256);
    fx->resume();
    // Normalized values: model, sync off, div, time about 77 ms, repeats 55 %,
    // tweak 70 %, tweez 35 %, mix 60 %, output -1.2 dB.
    setAll(*fx, {modelValue(m), 0.0f, 0.5f, 0.28f, 0.55f, 0.7f, 0.35f, 0.6f, 0.6f});
    std::vector<std::vector<float>> first, second;
    fx->processBuffers(firstIn, first, 256);
    // Mid-render: sync on (1/4T at the host's 120 bpm: the delay glides to
    // 333 ms), more repeats, new tweak and tweez; odd block sizes.
    setAll(*fx, {modelValue(m), 1.0f, 0.5f, 0.28f, 0.8f, 0.2f, 0.8f, 0.6f, 0.6f});
    fx->processBuffers(secondIn, second, 100);
    std::vector<std::vector<float>> out = first;
    for (int c = 0; c < 2; ++c) out[c].insert(out[c].end(), second[c].begin(), second[c].end());

    double energy = 0.0;
    for (float v : out[0]) energy += static_cast<double>(v) * v;
    EXPECT_GT(energy, 1.0);  // a silent render would hash the same everywhere

    const uint64_t h = hashOf(out);
    if (print) {
      std::printf("    {\"%s\", 0x%016llxull},\n", ModelTable[m],
                  static_cast<unsigned long long>(h));
    } else {
      expectGolden(goldenOf(kGoldenRenders, ModelTable[m]), h, "kGoldenRenders", ModelTable[m]);
    }
  }
}

// The sessions: one starting on each model, and one that moves through the
// models. Everything the session does comes from an integer generator, so
// the input and the calls are the same on every build.

struct Generator {
  uint32_t state;
  uint32_t next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;  // 24 bits
  }
  int32_t below(int32_t n) { return static_cast<int32_t>(next() % static_cast<uint32_t>(n)); }
  // 0 .. 1 in steps of 2^-24, exactly representable.
  float unit() { return static_cast<float>(next()) / 16777216.0f; }
};

std::vector<std::vector<float>> renderSession(const std::shared_ptr<host::Library>& library,
                                              int32_t session) {
  const float rates[5] = {8000.0f, 22050.0f, 44100.0f, 48000.0f, 96000.0f};
  const float rate = rates[session % 5];
  // Long enough at 8 kHz for the delay line's write position to go round.
  const int32_t frames = static_cast<int32_t>(rate) * (session % 5 == 0 ? 5 : 2);
  Generator g{static_cast<uint32_t>(session) * 7919u + 11u};
  std::vector<std::vector<float>> out(2, std::vector<float>(static_cast<size_t>(frames)));
  std::string error;
  auto fx = host::Instance::create(library, host::HostConfig(), &error);
  if (!fx) return out;
  fx->setSampleRate(rate);
  fx->setBlockSize(512);
  fx->resume();
  const int32_t firstModel = session < kModelCount ? session : 0;
  fx->setParameter(0, modelValue(firstModel));
  for (int32_t k = 1; k < 9; ++k) fx->setParameter(k, g.unit());
  fx->setParameter(1, 0.0f);  // sync off at the start
  fx->setParameter(4, 0.4f + 0.5f * g.unit());

  std::vector<float> inL(1024), inR(1024), outL(1024), outR(1024);
  int32_t done = 0;
  int32_t block = 0;
  while (done < frames) {
    int32_t n = g.below(8) == 0 ? 1 + g.below(8) : 1 + g.below(700);
    if (n > frames - done) n = frames - done;
    for (int32_t i = 0; i < n; ++i) {
      const int32_t t = done + i;
      const uint32_t r = g.next();
      // Plucks of a triangle wave every 150 ms, silent stretches, a noise
      // floor, and now and then a sample no signal should hold.
      const int32_t pluck = t % static_cast<int32_t>(rate * 0.15f);
      const int32_t period = 30 + 10 * ((t / 1000) % 7);
      const float tri = 4.0f * std::fabs(static_cast<float>(t % period) / period - 0.5f) - 1.0f;
      const float env = pluck < 3000 ? 1.0f - static_cast<float>(pluck) / 3000.0f : 0.0f;
      const bool silent = (t / 4096) % 5 == 3;
      const float noise = static_cast<float>(static_cast<int32_t>(r) - (1 << 23)) / 8388608.0f;
      float l = silent ? 0.0f : 0.6f * tri * env + 0.01f * noise;
      float rr = silent ? 0.0f : ((t / 2500) % 3 == 1 ? 0.4f * tri : 0.02f * noise);
      if (r % 9973 == 0) l = NAN;
      if (r % 9967 == 0) rr = INFINITY;
      if (r % 9949 == 0) l = 3.0e38f;
      inL[static_cast<size_t>(i)] = l;
      inR[static_cast<size_t>(i)] = rr;
    }
    // Automation between blocks: a parameter now and then, the model less
    // often (every 40th block for the last session).
    // (Each draw in a statement of its own: the order in which a call's
    // arguments are evaluated differs between compilers and targets.)
    if (g.below(6) == 0) {
      const int32_t index = 1 + g.below(8);
      const float value = g.unit();
      fx->setParameter(index, value);
    }
    if (session == kModelCount ? block % 40 == 39 : g.below(200) == 0) {
      fx->setParameter(0, modelValue(g.below(kModelCount)));
    }
    // Every seventh block in place, as some hosts do.
    const bool inPlace = block % 7 == 3;
    float* inputs[2] = {inL.data(), inR.data()};
    float* outputs[2] = {inPlace ? inL.data() : outL.data(), inPlace ? inR.data() : outR.data()};
    fx->processReplacing(inputs, outputs, n);
    for (int32_t i = 0; i < n; ++i) {
      out[0][static_cast<size_t>(done + i)] = outputs[0][i];
      out[1][static_cast<size_t>(done + i)] = outputs[1][i];
    }
    done += n;
    ++block;
  }
  return out;
}

TEST(Golden, SessionsRenderTheReferenceOutput) {
  std::string error;
  auto library = host::Library::open(ORVEL9_PLUGIN_PATH, &error);
  ASSERT_NE(library, nullptr) << error;
  const bool print = std::getenv("ORVEL9_PRINT_GOLDEN") != nullptr;
  if (print) std::printf("kGoldenSessions:\n");
  for (int32_t session = 0; session <= kModelCount; ++session) {
    SCOPED_TRACE("session " + std::to_string(session));
    const auto out = renderSession(library, session);
    double energy = 0.0;
    for (float v : out[1]) energy += static_cast<double>(v) * v;
    EXPECT_GT(energy, 1.0);
    const uint64_t h = hashOf(out);
    const bool throughEveryModel = session == kModelCount;
    const char* model = throughEveryModel ? "" : ModelTable[session];
    if (print && throughEveryModel) {
      std::printf("kGoldenSessionThroughEveryModel = 0x%016llxull\n",
                  static_cast<unsigned long long>(h));
    } else if (print) {
      std::printf("    {\"%s\", 0x%016llxull},\n", model, static_cast<unsigned long long>(h));
    } else if (throughEveryModel) {
      EXPECT_EQ(h, kGoldenSessionThroughEveryModel) << std::hex << "0x" << h;
    } else {
      expectGolden(goldenOf(kGoldenSessions, model), h, "kGoldenSessions", model);
    }
  }
}

}  // namespace
