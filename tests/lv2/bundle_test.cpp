// The LV2 bundle against the VST 2.4 library: the same settings render the
// same samples, bit for bit, for every model and through a session of
// parameter changes, a preset, tempo changes and restarts; and the host
// behaviour seen in the field (ports connected late or never, empty blocks,
// values out of range, odd sample rates, several instances, faulty atom
// sequences) is handled without a fault and gives what the VST 2.4 binding
// gives for the same case.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "framework/fpmode.h"
#include "rig.h"

namespace {

using namespace lv2test;

// One step of a session: what the host does before one block, and the block.
struct Step {
  uint32_t frames = 256;
  std::vector<std::pair<uint32_t, float>> plain;  // control values, plain
  double tempo = 0.0;                             // > 0: the host's tempo changes
  int32_t preset = -1;                            // a factory preset, then a restart
  bool restart = false;                           // deactivate and activate
};

struct Output {
  std::vector<float> left, right;
};

// The preset of `index` in the VST 2.4 library's program order, by label.
const Bundle::Preset* presetNamed(const std::string& label) {
  for (const Bundle::Preset& p : Bundle::get().presets()) {
    if (p.label == label) return &p;
  }
  return nullptr;
}

// Renders the steps through the bundle (lv2) and through the VST 2.4
// library (vst), with the same input.
void renderBoth(const std::vector<Step>& steps, double rate, Output& lv2, Output& vst) {
  Lv2Instance a(rate);
  VstReference b(static_cast<float>(rate));
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(b.ok());
  size_t total = 0;
  for (const Step& s : steps) total += s.frames;
  const std::vector<float> inL = testSignal(total, 11);
  const std::vector<float> inR = testSignal(total, 23);
  lv2.left.assign(total, 0.0f);
  lv2.right.assign(total, 0.0f);
  vst.left.assign(total, 0.0f);
  vst.right.assign(total, 0.0f);
  Sequence events(Bundle::get().urids());
  size_t at = 0;
  for (const Step& s : steps) {
    if (s.preset >= 0) {
      const std::string name = b.instance().programNameIndexed(s.preset);
      const Bundle::Preset* preset = presetNamed(name);
      ASSERT_NE(preset, nullptr) << "no LV2 preset for the program \"" << name << "\"";
      for (uint32_t k = 0; k < kNumControls; ++k) {
        ASSERT_FALSE(std::isnan(preset->values[k])) << name << " leaves out port " << k;
        a.control(k) = preset->values[k];
      }
      a.restart();
      b.instance().dispatch(vst2::effSetProgram, 0, s.preset);
    }
    for (const auto& [k, value] : s.plain) {
      a.control(k) = value;
      b.setPlain(k, value);
    }
    if (s.tempo > 0.0) {
      events.clear();
      Position p;
      p.bpm = s.tempo;
      p.speed = 1.0;
      events.addPosition(0, p);
      a.setEvents(events);
      b.setTempo(s.tempo);
    }
    // The first block of an activated LV2 instance restarts the echo with
    // the values the host has set, as a VST 2.4 host's resume does.
    if (s.restart || at == 0) {
      if (s.restart) a.restart();
      b.restart();
    }
    a.run(&inL[at], &inR[at], &lv2.left[at], &lv2.right[at], s.frames);
    b.run(&inL[at], &inR[at], &vst.left[at], &vst.right[at], static_cast<int32_t>(s.frames));
    at += s.frames;
  }
}

void expectIdentical(const Output& lv2, const Output& vst, const std::string& what) {
  const long left = firstDifference(lv2.left, vst.left);
  const long right = firstDifference(lv2.right, vst.right);
  EXPECT_EQ(left, -1) << what << ": left differs first at sample " << left << " ("
                      << (left >= 0 ? lv2.left[left] : 0.0f) << " vs "
                      << (left >= 0 ? vst.left[left] : 0.0f) << ")";
  EXPECT_EQ(right, -1) << what << ": right differs first at sample " << right;
  // An all-silent comparison would prove nothing.
  double energy = 0.0;
  for (float x : lv2.left) energy += static_cast<double>(x) * x;
  EXPECT_GT(energy, 1.0) << what << ": the render is (nearly) silent";
}

constexpr uint32_t kModelBlocks = 120;  // 0.6 s per model

TEST(Lv2AgainstVst, EveryModelRendersTheSameSamples) {
  for (int32_t model = 0; model < kNumModels; ++model) {
    std::vector<Step> steps(kModelBlocks);
    steps[0].plain = {{kModel, static_cast<float>(model)},
                      {kSync, 0.0f},
                      {kTime, 95.0f},
                      {kRepeats, 70.0f},
                      {kTweak, 80.0f},
                      {kTweez, 35.0f},
                      {kMix, 55.0f},
                      {kOutput, -1.5f}};
    // Odd block sizes on the way.
    for (size_t i = 0; i < steps.size(); ++i) steps[i].frames = i % 7 == 3 ? 97 : 256;
    Output lv2, vst;
    renderBoth(steps, 48000.0, lv2, vst);
    expectIdentical(lv2, vst, "model " + std::to_string(model));
  }
}

// Parameter changes, a tempo change with sync on, a factory preset and a
// restart, at 44.1 kHz.
TEST(Lv2AgainstVst, SessionWithChangesPresetTempoAndRestart) {
  std::vector<Step> steps(160);
  for (size_t i = 0; i < steps.size(); ++i) steps[i].frames = i % 5 == 2 ? 300 : 128;
  steps[0].plain = {{kModel, 9.0f}, {kSync, 1.0f}, {kDivision, 7.0f}, {kRepeats, 55.0f}};
  steps[20].plain = {{kTweak, 20.0f}, {kTweez, 90.0f}, {kMix, 60.0f}};
  steps[35].tempo = 96.0;
  steps[50].plain = {{kDivision, 9.0f}};
  steps[70].preset = 13;  // "Reverse Wash"
  steps[90].plain = {{kTime, 450.0f}, {kSync, 0.0f}, {kOutput, 3.0f}};
  steps[105].restart = true;
  steps[120].tempo = 150.0;
  steps[120].plain = {{kSync, 1.0f}, {kModel, 1.0f}};
  steps[140].preset = 4;  // "Warm Analog"
  Output lv2, vst;
  renderBoth(steps, 44100.0, lv2, vst);
  expectIdentical(lv2, vst, "session");
}

// Out-of-range and NaN control values take the framework's one write:
// clamped, a NaN ignored (the parameter keeps its value).
TEST(Lv2AgainstVst, ValuesOutOfRangeAreClampedAndNanIgnored) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<Step> steps(60);
  steps[0].plain = {
      {kModel, 99.0f}, {kSync, 0.0f}, {kTime, 1.0e9f}, {kRepeats, -40.0f}, {kMix, 50.0f}};
  steps[10].plain = {{kModel, 3.4f}, {kMix, nan}, {kTweak, inf}, {kOutput, -inf}};
  steps[20].plain = {{kModel, -3.0f}, {kTime, nan}, {kRepeats, 60.0f}};
  steps[30].plain = {{kTime, 7.0f}, {kTweez, -0.0f}, {kSync, 0.7f}, {kDivision, 40.0f}};
  Output lv2, vst;
  renderBoth(steps, 48000.0, lv2, vst);
  expectIdentical(lv2, vst, "out-of-range values");
}

// Odd rates, each against the VST 2.4 library at the same rate: the engine
// holds the rate to its own limits either way.
TEST(Lv2AgainstVst, OddSampleRates) {
  const double rates[] = {7919.0, 1.0, 0.0, -48000.0, 1.0e7, 96000.0};
  for (double rate : rates) {
    std::vector<Step> steps(24);
    steps[0].plain = {{kModel, 12.0f}, {kSync, 0.0f}, {kTime, 60.0f}, {kMix, 50.0f}};
    Output lv2, vst;
    renderBoth(steps, rate, lv2, vst);
    expectIdentical(lv2, vst, "rate " + std::to_string(rate));
  }
}

// Input made of denormal numbers, dry and wet: with flush-to-zero set for
// the block, as the VST 2.4 driver sets it, the two render the same; the
// host's own mode is back after every run.
TEST(Lv2AgainstVst, FlushToZeroForTheBlockOnly) {
  const float tiny = 3.0e-39f;  // below the smallest normal float
  ASSERT_NE(tiny * 0.5f, 0.0f) << "the test's own arithmetic must keep denormals";
  constexpr uint32_t kBlock = 256;
  constexpr uint32_t kBlocks = 20;
  std::vector<float> in(kBlock * kBlocks);
  for (size_t i = 0; i < in.size(); ++i) in[i] = i % 3 == 0 ? tiny : -tiny * 0.5f;
  Lv2Instance a(48000.0);
  VstReference b(48000.0f);
  ASSERT_TRUE(a.ok() && b.ok());
  const std::pair<uint32_t, float> settings[] = {
      {kModel, 7.0f}, {kSync, 0.0f}, {kTime, 30.0f}, {kMix, 40.0f}, {kOutput, 6.0f}};
  for (const auto& [k, v] : settings) {
    a.control(k) = v;
    b.setPlain(k, v);
  }
  b.restart();
  Output lv2, vst;
  for (Output* o : {&lv2, &vst}) {
    o->left.assign(in.size(), 0.0f);
    o->right.assign(in.size(), 0.0f);
  }
  const uint64_t mode = kiv::ScopedFlushToZero::readMode();
  for (uint32_t block = 0; block < kBlocks; ++block) {
    const size_t at = static_cast<size_t>(block) * kBlock;
    a.run(&in[at], &in[at], &lv2.left[at], &lv2.right[at], kBlock);
    ASSERT_EQ(kiv::ScopedFlushToZero::readMode(), mode) << "block " << block;
    b.run(&in[at], &in[at], &vst.left[at], &vst.right[at], kBlock);
  }
  EXPECT_EQ(firstDifference(lv2.left, vst.left), -1);
  EXPECT_EQ(firstDifference(lv2.right, vst.right), -1);
  const bool anyDenormal = std::any_of(lv2.left.begin(), lv2.left.end(), [](float x) {
    return x != 0.0f && std::fabs(x) < std::numeric_limits<float>::min();
  });
  EXPECT_FALSE(anyDenormal) << "a denormal sample left the block";
}

// --- host behaviour ---

class HostBehaviour : public ::testing::Test {
 protected:
  static constexpr uint32_t kBlock = 256;
  static constexpr uint32_t kBlocks = 40;

  void SetUp() override {
    inL_ = testSignal(kBlock * kBlocks, 5);
    inR_ = testSignal(kBlock * kBlocks, 9);
  }

  // Renders kBlocks blocks of the bundle with `each` called before each
  // block (block number, instance, left/right output pointers to use).
  using Hook = std::function<void(uint32_t, Lv2Instance&, const float*&, const float*&, float*&,
                                  float*&, uint32_t&)>;
  Output renderLv2(const Hook& hook, bool withMap = true, double rate = 48000.0) {
    Lv2Instance a(rate, withMap);
    EXPECT_TRUE(a.ok());
    Output out;
    out.left.assign(inL_.size(), 0.0f);
    out.right.assign(inR_.size(), 0.0f);
    if (!a.ok()) return out;
    a.control(kSync) = 1.0f;
    a.control(kDivision) = 7.0f;
    a.control(kModel) = 7.0f;
    a.control(kMix) = 50.0f;
    for (uint32_t b = 0; b < kBlocks; ++b) {
      const size_t at = static_cast<size_t>(b) * kBlock;
      const float* inL = &inL_[at];
      const float* inR = &inR_[at];
      float* outL = &out.left[at];
      float* outR = &out.right[at];
      uint32_t frames = kBlock;
      hook(b, a, inL, inR, outL, outR, frames);
      a.run(inL, inR, outL, outR, frames);
    }
    return out;
  }
  Output plainLv2() {
    return renderLv2(
        [](uint32_t, Lv2Instance&, const float*&, const float*&, float*&, float*&, uint32_t&) {});
  }

  std::vector<float> inL_, inR_;
};

// The events port never connected, or no urid:map offered (as by tools
// without atom support): the tempo is the fallback one, 120 bpm, the tempo
// the VST 2.4 driver uses for a host without time. A position the host
// sends then changes it.
TEST_F(HostBehaviour, WithoutAtomSupportTheTempoIsTheFallbackOne) {
  const Output reference = plainLv2();
  {
    VstReference vst(48000.0f, false);
    ASSERT_TRUE(vst.ok());
    vst.setPlain(kSync, 1.0f);
    vst.setPlain(kDivision, 7.0f);
    vst.setPlain(kModel, 7.0f);
    vst.setPlain(kMix, 50.0f);
    vst.restart();
    Output out;
    out.left.assign(inL_.size(), 0.0f);
    out.right.assign(inR_.size(), 0.0f);
    for (uint32_t b = 0; b < kBlocks; ++b) {
      const size_t at = static_cast<size_t>(b) * kBlock;
      vst.run(&inL_[at], &inR_[at], &out.left[at], &out.right[at], kBlock);
    }
    expectIdentical(reference, out, "no time from the VST 2.4 host");
  }
  Sequence fast(Bundle::get().urids());
  Position p;
  p.bpm = 200.0;
  fast.addPosition(0, p);
  const auto withPosition = [&fast](bool connected) {
    return [&fast, connected](uint32_t b, Lv2Instance& a, const float*&, const float*&, float*&,
                              float*&, uint32_t&) {
      if (b == 0) a.setEvents(fast);
      a.connectEvents(connected);
    };
  };
  // A position in a buffer never connected, and one the plug-in cannot
  // read without the map: neither changes the tempo.
  expectIdentical(renderLv2(withPosition(false)), reference, "events port unconnected");
  expectIdentical(renderLv2(withPosition(true), false), reference, "no urid:map");
  const Output tempo200 = renderLv2(withPosition(true));
  EXPECT_NE(firstDifference(tempo200.left, reference.left), -1) << "the position changed nothing";
}

// run with 0 frames, between blocks, with and without a pending restart:
// nothing is written and the next block is the one it would have been.
TEST_F(HostBehaviour, RunWithoutFramesChangesNothing) {
  const Output reference = plainLv2();
  float canary = 1234.5f;
  const Output out = renderLv2([&canary](uint32_t b, Lv2Instance& a, const float*&, const float*&,
                                         float*&, float*&, uint32_t&) {
    if (b % 3 == 1) a.run(nullptr, nullptr, &canary, &canary, 0);
  });
  EXPECT_EQ(canary, 1234.5f);
  expectIdentical(out, reference, "empty runs");
}

// Audio ports never connected: a missing input reads as silence, a missing
// output is not written, and the echo goes on either way.
TEST_F(HostBehaviour, UnconnectedAudioPorts) {
  // No input at all, from the start: the same as silence in.
  const std::vector<float> silence(kBlock, 0.0f);
  const Output noInput = renderLv2([](uint32_t, Lv2Instance&, const float*& inL, const float*& inR,
                                      float*&, float*&, uint32_t&) {
    inL = nullptr;
    inR = nullptr;
  });
  const Output silent = renderLv2([&silence](uint32_t, Lv2Instance&, const float*& inL,
                                             const float*& inR, float*&, float*&, uint32_t&) {
    inL = silence.data();
    inR = silence.data();
  });
  EXPECT_EQ(firstDifference(noInput.left, silent.left), -1);
  EXPECT_EQ(firstDifference(noInput.right, silent.right), -1);

  // Outputs left unconnected for some blocks: those blocks are not written,
  // the echo still runs through them, so later blocks match the reference.
  const Output reference = plainLv2();
  Output out = renderLv2([](uint32_t b, Lv2Instance&, const float*&, const float*&, float*& outL,
                            float*& outR, uint32_t&) {
    if (b >= 5 && b < 9) outL = nullptr;
    if (b >= 7 && b < 12) outR = nullptr;
  });
  for (uint32_t b = 5; b < 12; ++b) {
    const size_t at = static_cast<size_t>(b) * kBlock;
    std::vector<float>& channel = b < 9 ? out.left : out.right;
    EXPECT_TRUE(std::all_of(channel.begin() + at, channel.begin() + at + kBlock,
                            [](float x) { return x == 0.0f; }))
        << "an unconnected output was written in block " << b;
  }
  const size_t later = 12 * kBlock;
  EXPECT_TRUE(std::equal(out.left.begin() + later, out.left.end(), reference.left.begin() + later));
  EXPECT_TRUE(
      std::equal(out.right.begin() + later, out.right.end(), reference.right.begin() + later));
}

// A control port never connected keeps the parameter's value: the default
// at first, the last value the port had after it is disconnected.
TEST_F(HostBehaviour, UnconnectedControlsKeepTheirValues) {
  Lv2Instance a(48000.0);
  Lv2Instance b(48000.0);
  ASSERT_TRUE(a.ok() && b.ok());
  std::vector<float> outA(2 * kBlock), outB(2 * kBlock);
  float mix = 80.0f;
  for (uint32_t block = 0; block < kBlocks; ++block) {
    const size_t at = static_cast<size_t>(block) * kBlock;
    // a: "mix" connected to 80 for 10 blocks, then disconnected and its
    // variable changed; b: "mix" at 80 all along.
    for (uint32_t k = 0; k < kNumControls; ++k) {
      lilv_instance_connect_port(a.raw(), k, &a.control(k));
    }
    if (block < 10) {
      lilv_instance_connect_port(a.raw(), kMix, &mix);
    } else {
      lilv_instance_connect_port(a.raw(), kMix, nullptr);
      mix = 0.0f;
    }
    b.control(kMix) = 80.0f;
    a.run(&inL_[at], &inR_[at], &outA[0], &outA[kBlock], kBlock, false);
    b.run(&inL_[at], &inR_[at], &outB[0], &outB[kBlock], kBlock);
    ASSERT_EQ(firstDifference(outA, outB), -1) << "block " << block;
  }
  // Never connected at all: the defaults.
  Lv2Instance c(48000.0);
  Lv2Instance d(48000.0);
  ASSERT_TRUE(c.ok() && d.ok());
  for (uint32_t block = 0; block < 8; ++block) {
    const size_t at = static_cast<size_t>(block) * kBlock;
    c.run(&inL_[at], &inR_[at], &outA[0], &outA[kBlock], kBlock, false);
    d.run(&inL_[at], &inR_[at], &outB[0], &outB[kBlock], kBlock);
    ASSERT_EQ(firstDifference(outA, outB), -1) << "block " << block;
  }
}

// Several instances at once share nothing: interleaved, each renders what
// it renders alone.
TEST_F(HostBehaviour, SeveralInstancesAtOnce) {
  constexpr int kCount = 3;
  std::unique_ptr<Lv2Instance> together[kCount];
  Output alone[kCount];
  for (int i = 0; i < kCount; ++i) {
    const float model = static_cast<float>(i * 5);
    alone[i] = renderLv2([model](uint32_t b, Lv2Instance& a, const float*&, const float*&, float*&,
                                 float*&, uint32_t&) {
      if (b == 0) a.control(kModel) = model;
    });
    together[i] = std::make_unique<Lv2Instance>(48000.0);
    ASSERT_TRUE(together[i]->ok());
    together[i]->control(kSync) = 1.0f;
    together[i]->control(kDivision) = 7.0f;
    together[i]->control(kMix) = 50.0f;
    together[i]->control(kModel) = model;
  }
  std::vector<float> outL(kBlock), outR(kBlock);
  for (uint32_t b = 0; b < kBlocks; ++b) {
    const size_t at = static_cast<size_t>(b) * kBlock;
    for (int i = 0; i < kCount; ++i) {
      together[i]->run(&inL_[at], &inR_[at], outL.data(), outR.data(), kBlock);
      ASSERT_TRUE(std::equal(outL.begin(), outL.end(), alone[i].left.begin() + at))
          << "instance " << i << ", block " << b;
      ASSERT_TRUE(std::equal(outR.begin(), outR.end(), alone[i].right.begin() + at));
    }
  }
}

// In place (the host hands the same buffer as input and output): the same
// as separate buffers.
TEST_F(HostBehaviour, InPlaceBuffers) {
  const Output reference = plainLv2();
  std::vector<float> l(kBlock), r(kBlock);
  Lv2Instance a(48000.0);
  ASSERT_TRUE(a.ok());
  a.control(kSync) = 1.0f;
  a.control(kDivision) = 7.0f;
  a.control(kModel) = 7.0f;
  a.control(kMix) = 50.0f;
  for (uint32_t b = 0; b < kBlocks; ++b) {
    const size_t at = static_cast<size_t>(b) * kBlock;
    std::copy(inL_.begin() + at, inL_.begin() + at + kBlock, l.begin());
    std::copy(inR_.begin() + at, inR_.begin() + at + kBlock, r.begin());
    a.run(l.data(), r.data(), l.data(), r.data(), kBlock);
    ASSERT_TRUE(std::equal(l.begin(), l.end(), reference.left.begin() + at)) << "block " << b;
    ASSERT_TRUE(std::equal(r.begin(), r.end(), reference.right.begin() + at)) << "block " << b;
  }
}

// --- the atom sequence ---

// A sequence placed so that its last byte is the last readable byte of
// the process: one byte further is a page that faults on any access.
class GuardedBuffer {
 public:
  static constexpr size_t kCapacity = 256 * 1024;  // more than any atom buffer of these tests

  GuardedBuffer() {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_ = (kCapacity + page_ - 1) / page_ * page_;
    base_ =
        mmap(nullptr, size_ + page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base_ != MAP_FAILED) mprotect(static_cast<uint8_t*>(base_) + size_, page_, PROT_NONE);
  }
  ~GuardedBuffer() {
    if (base_ != MAP_FAILED) munmap(base_, size_ + page_);
  }
  bool ok() const { return base_ != MAP_FAILED; }
  // Copies `bytes` to end at the guard page; the address stays 8-aligned.
  void* place(const std::vector<uint8_t>& bytes) {
    if (bytes.size() > size_) return nullptr;
    auto* end = static_cast<uint8_t*>(base_) + size_;
    uint8_t* at = end - bytes.size();
    std::memcpy(at, bytes.data(), bytes.size());
    return at;
  }

 private:
  size_t page_ = 0;
  size_t size_ = 0;
  void* base_ = MAP_FAILED;
};

struct SequenceCase {
  const char* what;
  std::function<void(Sequence&, UridMap&)> write;
  double expectedTempo;  // the tempo the block must render at
};

// Each sequence is sent once, in the first block, ending at a guard page;
// the render must equal the VST 2.4 library at the expected tempo (the
// tempo holds for the blocks after, in which the host sends nothing).
TEST(AtomSequence, FaultyAndPartialSequences) {
  const std::vector<SequenceCase> cases = {
      {"empty", [](Sequence&, UridMap&) {}, 120.0},
      {"tempo only", [](Sequence& s, UridMap&) { s.addTempo(0, 90.0, LV2_ATOM__Float); }, 90.0},
      {"tempo as double", [](Sequence& s, UridMap&) { s.addTempo(3, 84.5, LV2_ATOM__Double); },
       84.5},
      {"tempo as int", [](Sequence& s, UridMap&) { s.addTempo(0, 140.0, LV2_ATOM__Int); }, 140.0},
      {"tempo as long", [](Sequence& s, UridMap&) { s.addTempo(0, 70.0, LV2_ATOM__Long); }, 70.0},
      {"speed and meter only, no tempo",
       [](Sequence& s, UridMap&) {
         Position p;
         p.speed = 0.0;
         p.beatsPerBar = 3.0;
         p.beatUnit = 8.0;
         s.addPosition(0, p);
       },
       120.0},
      {"unsorted: the latest in time wins",
       [](Sequence& s, UridMap&) {
         s.addTempo(200, 100.0, LV2_ATOM__Float);
         s.addTempo(10, 160.0, LV2_ATOM__Float);
       },
       100.0},
      {"NaN, zero and negative tempos are no tempo",
       [](Sequence& s, UridMap&) {
         s.addTempo(0, 133.0, LV2_ATOM__Float);
         s.addTempo(1, std::nan(""), LV2_ATOM__Float);
         s.addTempo(2, 0.0, LV2_ATOM__Double);
         s.addTempo(3, -90.0, LV2_ATOM__Float);
       },
       133.0},
      {"other objects and other event types",
       [](Sequence& s, UridMap& u) {
         Position p;
         p.bpm = 60.0;
         s.addPosition(0, p, "urn:karos77:test#NotAPosition");
         s.addEvent(1, u.map("http://lv2plug.in/ns/ext/midi#MidiEvent"), {0x90, 60, 100});
         s.addEvent(2, u.map(LV2_ATOM__Float), {0, 0, 0x48, 0x42});
         s.addTempo(3, 110.0, LV2_ATOM__Float);
       },
       110.0},
      {"an event running past the sequence ends it",
       [](Sequence& s, UridMap&) {
         s.addTempo(0, 105.0, LV2_ATOM__Float);
         const size_t second = s.bytes().size();
         s.addTempo(5, 170.0, LV2_ATOM__Float);
         const uint32_t huge = 0x7FFFFFF0u;  // the second event's body size
         std::memcpy(&s.mutableBytes()[second + 8], &huge, 4);
       },
       105.0},
      {"a property running past its object ends the object",
       [](Sequence& s, UridMap&) {
         Position p;
         p.bpm = 125.0;
         p.speed = 1.0;
         s.addPosition(0, p);
         // Event header 16, object body 8, the tempo property 16 + 8: the
         // speed property's value size follows its key and context.
         const size_t speedValueSize = sizeof(LV2_Atom_Sequence) + 16 + 8 + 24 + 8;
         const uint32_t past = 64;
         std::memcpy(&s.mutableBytes()[speedValueSize], &past, 4);
       },
       125.0},
      {"far larger than the declared minimum size: 3000 positions",
       [](Sequence& s, UridMap&) {
         for (int i = 0; i < 3000; ++i) {
           s.addTempo(i, 60.0 + (i % 97), i % 2 == 0 ? LV2_ATOM__Float : LV2_ATOM__Double);
         }
       },
       60.0 + (2999 % 97)},
      {"a sequence size cut inside an event",
       [](Sequence& s, UridMap&) {
         s.addTempo(0, 115.0, LV2_ATOM__Float);
         s.addTempo(9, 175.0, LV2_ATOM__Float);
         s.setSize(static_cast<uint32_t>(s.bytes().size() - sizeof(LV2_Atom) - 12));
       },
       115.0},
      {"a header too short for a sequence body",
       [](Sequence& s, UridMap&) {
         s.addTempo(0, 99.0, LV2_ATOM__Float);
         s.setSize(4);
       },
       120.0},
      {"not a sequence (an empty chunk)",
       [](Sequence& s, UridMap& u) {
         s.addTempo(0, 99.0, LV2_ATOM__Float);
         s.setType(u.map(LV2_ATOM__Chunk));
       },
       120.0},
  };

  GuardedBuffer guarded;
  ASSERT_TRUE(guarded.ok());
  UridMap& urids = Bundle::get().urids();
  constexpr uint32_t kBlock = 256;
  constexpr uint32_t kBlocks = 30;
  const std::vector<float> inL = testSignal(kBlock * kBlocks, 3);
  const std::vector<float> inR = testSignal(kBlock * kBlocks, 4);
  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(c.what);
    Sequence sequence(urids);
    c.write(sequence, urids);
    // The sequence as it lies in the buffer: exactly as many bytes as its
    // header says, plus the header.
    std::vector<uint8_t> bytes = sequence.bytes();
    uint32_t size;
    std::memcpy(&size, bytes.data(), 4);
    bytes.resize(std::min<size_t>(bytes.size(), sizeof(LV2_Atom) + size));
    void* placed = guarded.place(bytes);
    ASSERT_NE(placed, nullptr);

    Lv2Instance a(48000.0);
    VstReference b(48000.0f);
    ASSERT_TRUE(a.ok() && b.ok());
    const std::pair<uint32_t, float> settings[] = {
        {kModel, 7.0f}, {kSync, 1.0f}, {kDivision, 4.0f}, {kRepeats, 60.0f}, {kMix, 50.0f}};
    for (const auto& [k, v] : settings) {
      a.control(k) = v;
      b.setPlain(k, v);
    }
    b.setTempo(c.expectedTempo);
    b.restart();
    Output lv2, vst;
    for (Output* o : {&lv2, &vst}) {
      o->left.assign(inL.size(), 0.0f);
      o->right.assign(inR.size(), 0.0f);
    }
    for (uint32_t block = 0; block < kBlocks; ++block) {
      const size_t at = static_cast<size_t>(block) * kBlock;
      if (block == 0) {
        // This block's events are the guarded ones.
        for (uint32_t k = 0; k < kNumControls; ++k) {
          lilv_instance_connect_port(a.raw(), k, &a.control(k));
        }
        lilv_instance_connect_port(a.raw(), kInL, const_cast<float*>(&inL[at]));
        lilv_instance_connect_port(a.raw(), kInR, const_cast<float*>(&inR[at]));
        lilv_instance_connect_port(a.raw(), kOutL, &lv2.left[at]);
        lilv_instance_connect_port(a.raw(), kOutR, &lv2.right[at]);
        lilv_instance_connect_port(a.raw(), kEvents, placed);
        lilv_instance_run(a.raw(), kBlock);
      } else {
        a.run(&inL[at], &inR[at], &lv2.left[at], &lv2.right[at], kBlock);
      }
      b.run(&inL[at], &inR[at], &vst.left[at], &vst.right[at], kBlock);
    }
    expectIdentical(lv2, vst, c.what);
  }
}

}  // namespace
