// Real-time safety of the LV2 binding's audio path, for every model: once
// instantiated (the only allocating step, with activate), connect_port and
// run allocate nothing, free nothing, take no lock and write nothing, in
// blocks with control changes, out-of-range values, time positions, a
// pending restart, odd sizes, unconnected ports and empty runs, with the
// enabled port switched off and on (the bypass path and its glides).
//
// The probe is the reliability tests' one: this binary replaces the C
// library's allocation, lock and output functions, and the module lilv
// loads binds to them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../reliability/probe.h"
#include "rig.h"

namespace {

using namespace lv2test;

std::string describe(const probe::Counts& c) {
  return std::to_string(c.allocations) + " allocations, " + std::to_string(c.releases) +
         " releases, " + std::to_string(c.locks) + " locks, " + std::to_string(c.writes) +
         " writes";
}

class RealTime : public ::testing::TestWithParam<int32_t> {};

TEST_P(RealTime, RunNeitherAllocatesNorLocks) {
  const int32_t model = GetParam();
  Bundle& bundle = Bundle::get();
  ASSERT_NE(bundle.plugin(), nullptr);
  const LV2_Feature* features[] = {bundle.urids().feature(), nullptr};

  // Making the instance prepares the delay memory: the probe must see
  // that, or it is not counting the module at all.
  probe::arm();
  LilvInstance* instance = lilv_plugin_instantiate(bundle.plugin(), 48000.0, features);
  const probe::Counts made = probe::disarm();
  ASSERT_NE(instance, nullptr);
  EXPECT_GT(made.allocations, 0) << "the probe did not see the instance's prepare";
  lilv_instance_activate(instance);

  float controls[kNumControls];
  float enabled = 1.0f;
  for (uint32_t k = 0; k < kNumControls; ++k) controls[k] = Lv2Instance::defaultOf(k);
  controls[kModel] = static_cast<float>(model);
  controls[kTime] = 180.0f;
  controls[kRepeats] = 70.0f;
  constexpr uint32_t kCapacity = 1024;
  std::vector<float> in[2], out[2];
  for (int c = 0; c < 2; ++c) {
    in[c] = testSignal(kCapacity, 3 + c);
    out[c].assign(kCapacity, 0.0f);
  }

  // Event buffers written before the probe is armed.
  Sequence position(bundle.urids());
  Position p;
  p.bpm = 132.0;
  p.speed = 1.0;
  p.beatsPerBar = 4.0;
  p.beatUnit = 4.0;
  position.addPosition(0, p);
  position.addTempo(40, 90.0, LV2_ATOM__Double);
  Sequence empty(bundle.urids());
  std::vector<uint64_t> events(Lv2Instance::kEventBytes / 8);

  const uint32_t sizes[] = {256, 1, 97, 0, 256, 1024, 64, 3};
  for (int32_t step = 0; step < 120; ++step) {
    const Sequence& sequence = step % 4 == 0 ? position : empty;
    std::memcpy(events.data(), sequence.bytes().data(), sequence.bytes().size());
    // Host-thread calls between blocks, outside the probe.
    if (step % 30 == 15) {
      lilv_instance_deactivate(instance);
      lilv_instance_activate(instance);
    }
    controls[kTweez] = static_cast<float>(step % 100);
    controls[kTime] = 150.0f + static_cast<float>(step % 7) * 20.0f;
    controls[kMix] = step % 11 == 5 ? NAN : 40.0f;
    controls[kOutput] = step % 13 == 6 ? 99.0f : -2.0f;
    controls[kSync] = step % 20 < 10 ? 1.0f : 0.0f;
    // Off for a while, on again mid-glide, off across a restart.
    enabled = (step >= 20 && step < 40) || step == 42 || (step >= 60 && step < 80) ? 0.0f : 1.0f;
    const bool inputs = step % 9 != 4;
    const bool outputs = step % 17 != 8;
    const uint32_t frames = sizes[step % (sizeof sizes / sizeof sizes[0])];

    probe::arm();
    for (uint32_t k = 0; k < kNumControls; ++k) {
      lilv_instance_connect_port(instance, k, &controls[k]);
    }
    lilv_instance_connect_port(instance, kInL, inputs ? in[0].data() : nullptr);
    lilv_instance_connect_port(instance, kInR, inputs ? in[1].data() : nullptr);
    lilv_instance_connect_port(instance, kOutL, outputs ? out[0].data() : nullptr);
    lilv_instance_connect_port(instance, kOutR, outputs ? out[1].data() : nullptr);
    lilv_instance_connect_port(instance, kEvents, events.data());
    lilv_instance_connect_port(instance, kEnabled, &enabled);
    lilv_instance_run(instance, frames);
    const probe::Counts c = probe::disarm();
    EXPECT_TRUE(c.clean()) << "step " << step << " (" << frames << " frames): " << describe(c);
  }
  for (int c = 0; c < 2; ++c) {
    for (float x : out[c]) ASSERT_TRUE(std::isfinite(x));
  }
  lilv_instance_deactivate(instance);
  lilv_instance_free(instance);
}

INSTANTIATE_TEST_SUITE_P(EveryModel, RealTime, ::testing::Range(0, kNumModels),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                           return "model" + std::to_string(info.param);
                         });

}  // namespace
