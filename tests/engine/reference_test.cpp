// The engine against the frame-by-frame reference (reference/reference.h):
// random sessions, each driven through both with the same calls, must give
// the same bits in every output sample. The sessions cover every model and
// changes between them, automation of every parameter, blocks of 0 to 2048
// frames, sample rates from 8 kHz to 192 kHz, blocks that announce another
// rate than the prepared one, processing in place, missing and single
// channels, silence, NaN, infinities, huge and subnormal samples, resets, new
// rates and sessions long enough for the delay line to go round.
//
// Both run with flush-to-zero on, as the block driver runs the engine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/models.h"
#include "engine/orvel9.h"
#include "tests/engine/reference/reference.h"
#include "vst/fpmode.h"

namespace {

using enginetest::ReferenceEcho;

struct Generator {
  uint32_t state;
  uint32_t next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;  // 24 bits
  }
  int32_t below(int32_t n) { return static_cast<int32_t>(next() % static_cast<uint32_t>(n)); }
  float unit() { return static_cast<float>(next()) / 16777216.0f; }
};

uint32_t bitsOf(float x) {
  uint32_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// The two sides of a session: the engine and the reference, each with its
// own buffers, handed the same block.
class Session {
 public:
  explicit Session(uint32_t seed) : g_{seed}, fx_(std::make_unique<Orvel9>()) {}

  void prepare(double rate) {
    rate_ = rate;
    fx_->prepare(rate, 2048);
    ref_.prepare(rate);
  }
  void reset() {
    fx_->reset();
    float plain[kParamCount];
    plainValues(plain);
    ref_.reset(plain);
  }
  void setParam(int32_t index, float normalized) { fx_->setParamNormalized(index, normalized); }
  void setModel(int32_t model) {
    fx_->setParamNormalized(kParamModel,
                            static_cast<float>(model) / static_cast<float>(kModelCount - 1));
  }

  // One block of n frames with the input the generator makes; true when
  // both sides wrote the same bits.
  bool block(int32_t n, double blockRate, std::string& where) {
    makeInput(n);
    // The layout of the channels: usually two in, two out, separate buffers.
    const int32_t layout = g_.below(24);
    const bool inPlace = layout < 4;
    const bool noInputs = layout == 4;
    const bool nullLeftIn = layout == 5, nullRightIn = layout == 6;
    const bool oneIn = layout == 7, oneOut = layout == 8;
    const bool nullRightOut = layout == 9, noOutputs = layout == 10;

    float plain[kParamCount];
    plainValues(plain);
    bool same = true;
    for (int32_t side = 0; side < 2; ++side) {
      Buffers& b = buffers_[side];
      for (int32_t ch = 0; ch < 2; ++ch) {
        b.out[ch].assign(static_cast<size_t>(n) + 1, -7.0f);  // what is not written stays
        b.in[ch] = input_[ch];
        if (inPlace) b.out[ch] = b.in[ch];
      }
      float* inputs[2] = {nullLeftIn ? nullptr : b.in[0].data(),
                          nullRightIn ? nullptr : b.in[1].data()};
      if (inPlace) inputs[0] = b.out[0].data(), inputs[1] = b.out[1].data();
      float* outputs[2] = {b.out[0].data(), nullRightOut ? nullptr : b.out[1].data()};
      kiv::ProcessBlock pb;
      pb.inputs = noInputs ? nullptr : inputs;
      pb.outputs = noOutputs ? nullptr : outputs;
      pb.numInputs = oneIn ? 1 : 2;
      pb.numOutputs = oneOut ? 1 : 2;
      pb.numFrames = n;
      pb.sampleRate = blockRate;
      pb.tempo = tempo_;
      if (side == 0) {
        fx_->process(pb);
      } else {
        ref_.process(plain, pb);
      }
    }
    for (int32_t ch = 0; ch < 2 && same; ++ch) {
      for (int32_t i = 0; i <= n; ++i) {
        const float a = buffers_[0].out[ch][static_cast<size_t>(i)];
        const float b = buffers_[1].out[ch][static_cast<size_t>(i)];
        if (bitsOf(a) != bitsOf(b)) {
          where = "channel " + std::to_string(ch) + " frame " + std::to_string(i) + " of " +
                  std::to_string(n) + ": engine " + std::to_string(a) + ", reference " +
                  std::to_string(b) + ", model " + std::to_string(std::lround(plain[0])) +
                  ", layout " + std::to_string(layout);
          same = false;
          break;
        }
        if (std::isfinite(a)) energy_ += static_cast<double>(a) * a;
      }
    }
    return same;
  }

  Generator& generator() { return g_; }
  // The sum of the squares of the engine's finite output samples.
  double energy() const { return energy_; }
  double tempo_ = 120.0;

 private:
  struct Buffers {
    std::vector<float> in[2];
    std::vector<float> out[2];
  };

  void plainValues(float (&plain)[kParamCount]) const {
    for (int32_t k = 0; k < kParamCount; ++k) plain[k] = fx_->getParamPlain(k);
  }

  // Plucks of a triangle wave, noise, silence, and now and then a sample no
  // signal should hold.
  void makeInput(int32_t n) {
    const int32_t kind = g_.below(10);
    for (int32_t ch = 0; ch < 2; ++ch) {
      input_[ch].assign(static_cast<size_t>(n) + 1, 0.0f);
      for (int32_t i = 0; i < n; ++i) {
        const int32_t t = clock_ + i;
        const uint32_t r = g_.next();
        const float noise = static_cast<float>(static_cast<int32_t>(r) - (1 << 23)) / 8388608.0f;
        const int32_t period = 30 + 10 * ((t / 1000) % 7) + 3 * ch;
        const float tri = 4.0f * std::fabs(static_cast<float>(t % period) / period - 0.5f) - 1.0f;
        float x = kind < 2 ? 0.0f : (kind < 8 ? 0.7f * tri : 0.0f) + 0.02f * noise;
        if (kind == 9) x = 1.0e-39f * noise;  // subnormal
        if (r % 4001 == 0) x = NAN;
        if (r % 4003 == 0) x = (r & 256) ? INFINITY : -INFINITY;
        if (r % 4007 == 0) x = (r & 256) ? 3.0e38f : -1.0e33f;
        input_[ch][static_cast<size_t>(i)] = x;
      }
    }
    clock_ += n;
  }

  Generator g_;
  std::unique_ptr<Orvel9> fx_;
  ReferenceEcho ref_;
  double rate_ = 48000.0;
  int32_t clock_ = 0;
  double energy_ = 0.0;
  std::vector<float> input_[2];
  Buffers buffers_[2];
};

// A block size: mostly up to a few hundred frames, now and then 0, 1..8 or
// up to 2048.
int32_t blockSize(Generator& g) {
  const int32_t kind = g.below(16);
  if (kind == 0) return 0;
  if (kind < 4) return 1 + g.below(8);
  if (kind < 14) return 1 + g.below(400);
  return 1 + g.below(2048);
}

struct SessionPlan {
  double rate;
  int32_t frames;
};

// Rates from 8 kHz to 192 kHz. The low rates run long enough for the delay
// line (32768 slots at 8 kHz, 65536 at 11.025 and 16 kHz) to go round more
// than once.
constexpr SessionPlan kPlans[] = {
    {8000.0, 90000},  {11025.0, 80000},  {16000.0, 70000},  {22050.0, 30000},
    {32000.0, 30000}, {44100.0, 40000},  {48000.0, 40000},  {88200.0, 30000},
    {96000.0, 30000}, {176400.0, 25000}, {192000.0, 25000}, {12345.0, 60000},
};

TEST(Reference, RandomSessionsMatchTheFrameByFrameLoopBitForBit) {
  const kiv::vst::ScopedFlushToZero flushToZero;
  int32_t session = 0;
  for (const SessionPlan& plan : kPlans) {
    for (int32_t repeat = 0; repeat < 2; ++repeat, ++session) {
      SCOPED_TRACE("session " + std::to_string(session) + " at " + std::to_string(plan.rate));
      Session s(static_cast<uint32_t>(session) * 7919u + 17u);
      Generator& g = s.generator();
      for (int32_t k = 0; k < kParamCount; ++k) s.setParam(k, g.unit());
      s.setModel(session % kModelCount);
      if (repeat == 1) {  // start on one of the shortest delays
        s.setParam(kParamSync, 1.0f);
        s.setParam(kParamDiv, static_cast<float>(g.below(4)) / 16.0f);
        s.tempo_ = 500.0 + 498.0 * g.unit();
      }
      s.prepare(plan.rate);
      s.reset();
      int32_t done = 0;
      int32_t block = 0;
      bool moving = false;
      while (done < plan.frames) {
        // Automation: stretches where a parameter moves now and then, and
        // still stretches where the controls settle (and the passes take
        // their constant-control forms); the model changes in either, the
        // host tempo rarely.
        if (g.below(40) == 0) moving = !moving;
        if (moving && g.below(4) == 0) {
          const int32_t index = 1 + g.below(kParamCount - 1);
          const float value = g.unit();
          s.setParam(index, value);
        }
        if (g.below(30) == 0) s.setModel(g.below(kModelCount));
        if (moving && g.below(50) == 0) s.tempo_ = g.below(3) == 0 ? 0.5 : 40.0 + 960.0 * g.unit();
        // Now and then the shortest delays: synced to a short division at a
        // fast tempo, a few milliseconds, less than a chunk at the low rates.
        if (moving && g.below(60) == 0) {
          s.setParam(kParamSync, 1.0f);
          s.setParam(kParamDiv, static_cast<float>(g.below(4)) / 16.0f);
          s.tempo_ = 500.0 + 498.0 * g.unit();
        }
        // Rarely a reset, a new rate, or a block that announces a rate other
        // than the prepared one.
        const int32_t event = g.below(200);
        if (event == 0) s.reset();
        if (event == 1) s.prepare(plan.rate * (0.5 + g.unit()));
        double blockRate = plan.rate;
        if (event == 2) blockRate = plan.rate * 2.0;
        // A rate of a few hertz, where the shared oscillators step a turn
        // or more per sample.
        if (event == 3) blockRate = 1.0 + 6.0 * g.unit();
        const int32_t n = blockSize(g);
        std::string where;
        ASSERT_TRUE(s.block(n, blockRate, where)) << "block " << block << ", " << where;
        done += n;
        ++block;
      }
      EXPECT_GT(s.energy(), 1.0);  // silence would match anything silent
    }
  }
}

// The shortest delays (a sixteenth at the fastest tempo, 30 samples at
// 8 kHz: shorter than a chunk, so the reads ahead stop inside it, and every
// "Multi-Head" head at or near its 8-sample floor) at settled controls,
// where the passes take their constant-control forms: every model, tweak
// from 0 to 1 (every head pattern), against the frame-by-frame loop.
TEST(Reference, ShortestDelaysAtSettledControlsMatchBitForBit) {
  const kiv::vst::ScopedFlushToZero flushToZero;
  for (int32_t model = 0; model < kModelCount; ++model) {
    for (int32_t step = 0; step <= 12; ++step) {
      SCOPED_TRACE("model " + std::to_string(model) + " tweak step " + std::to_string(step));
      Session s(static_cast<uint32_t>(model * 131 + step));
      s.setModel(model);
      s.setParam(kParamSync, 1.0f);
      s.setParam(kParamDiv, 0.0f);
      s.setParam(kParamRepeats, 0.9f);
      s.setParam(kParamTweak, static_cast<float>(step) / 12.0f);
      s.tempo_ = 998.0;
      s.prepare(8000.0);
      s.reset();
      for (int32_t block = 0; block < 12; ++block) {
        std::string where;
        ASSERT_TRUE(s.block(64 + 61 * (block % 3), 8000.0, where))
            << "block " << block << ", " << where;
      }
      EXPECT_GT(s.energy(), 1.0);
    }
  }
}

}  // namespace
