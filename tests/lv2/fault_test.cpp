// The LV2 binding's exception boundary: a test module of the throwing effect
// (tests/vst/effects/throwing_driver.h), loaded with dlopen and driven
// through its lv2_descriptor as a host drives it, throws from prepare,
// reset, process or outputGain in one run. The host must get silence on
// every connected output (an in-place one included) and its floating-point
// mode back, and the next run must recover: prepared again, a reset that
// failed asked for again. The VST 2.4 binding's test of the same effect is
// in tests/vst/driver_test.cpp; both bindings fail through one driver.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effects/throwing_driver.h"
#include "framework/fpmode.h"
#include "lv2/instance.h"

namespace {

constexpr uint32_t kFrames = 16;

const LV2_Descriptor* descriptor() {
  static const LV2_Descriptor* loaded = [] {
    void* module = dlopen(ORVEL9_LV2_FAULT_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      ADD_FAILURE() << dlerror();
      return static_cast<const LV2_Descriptor*>(nullptr);
    }
    auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(module, "lv2_descriptor"));
    return entry != nullptr ? entry(0) : nullptr;
  }();
  return loaded;
}

// One instance with its ports connected: every control at 0 (the fault at
// "None"), the left output a buffer of its own, the right output the right
// input's buffer, as a host processing in place connects them.
class Instance {
 public:
  Instance() : d_(descriptor()) {
    if (d_ == nullptr) return;
    handle_ = d_->instantiate(d_, 48000.0, "", features_);
    if (handle_ == nullptr) return;
    // The test reads the binding's own record for the port layout and the
    // effect's observations; it changes nothing there.
    auto* record = static_cast<kiv::lv2::Instance*>(handle_);
    layout_ = record->layout;
    observed_ = &static_cast<probe::Recorder*>(record->plugin.get())->observed;
    controls_.assign(layout_.numControls, 0.0f);
    for (uint32_t k = 0; k < layout_.numControls; ++k) {
      d_->connect_port(handle_, k, &controls_[k]);
    }
    d_->connect_port(handle_, layout_.firstInput, inL_.data());
    d_->connect_port(handle_, layout_.firstInput + 1, inR_.data());
    d_->connect_port(handle_, layout_.firstOutput, outL_.data());
    d_->connect_port(handle_, layout_.firstOutput + 1, inR_.data());
  }
  ~Instance() {
    if (handle_ != nullptr) d_->cleanup(handle_);
  }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  bool ok() const { return handle_ != nullptr; }
  // The fault goes in through a run without frames, which takes the control
  // values and renders nothing: the float compares of that hand-over (they
  // set 32-bit Arm's condition flags in FPSCR) stay out of the run whose
  // floating-point mode the test compares.
  void arm(int32_t fault) {
    controls_[probe::ThrowingDriver::kFaultParam] = static_cast<float>(fault);
    d_->run(handle_, 0);
  }
  void activate() { d_->activate(handle_); }
  // Input 0.5, the separate output filled with 7 beforehand.
  void run() {
    inL_.assign(kFrames, 0.5f);
    inR_.assign(kFrames, 0.5f);
    outL_.assign(kFrames, 7.0f);
    d_->run(handle_, kFrames);
  }
  std::string takeLog() {
    std::string log(observed_->callLog, observed_->callLogLength);
    observed_->clearLog();
    return log;
  }
  const std::vector<float>& outL() const { return outL_; }
  const std::vector<float>& outR() const { return inR_; }

 private:
  const LV2_Descriptor* d_;
  const LV2_Feature* features_[1] = {nullptr};
  LV2_Handle handle_ = nullptr;
  kiv::lv2::PortLayout layout_;
  probe::Observations* observed_ = nullptr;
  std::vector<float> controls_;
  // Sized once: run() refills them in place, so the port pointers hold.
  std::vector<float> inL_ = std::vector<float>(kFrames), inR_ = std::vector<float>(kFrames);
  std::vector<float> outL_ = std::vector<float>(kFrames);
};

TEST(Lv2DriverFault, ThrowingOperationGivesASilentBlockAndTheNextBlockRecovers) {
  struct Case {
    const char* what;
    int32_t fault;
    const char* logAfterFailure;
    const char* logAfterRecovery;
  };
  const Case cases[] = {
      {"prepare", probe::kPrepare, "", "PX"},  // after a failed block left it unprepared
      {"reset", probe::kReset, "", "PRX"},     // the reset is asked for again
      {"process", probe::kProcess, "X", "PX"},
      {"gain", probe::kGain, "X", "PX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Instance instance;
    ASSERT_TRUE(instance.ok());
    instance.activate();
    instance.run();
    ASSERT_EQ(instance.takeLog(), "PRX");  // instantiate prepares, activate asks for a reset
    if (c.fault == probe::kPrepare) {
      instance.arm(probe::kProcess);  // a failed block, so that the next one prepares
      instance.run();
      instance.takeLog();
    }
    if (c.fault == probe::kReset) instance.activate();
    instance.arm(c.fault);

    const uint64_t mode = kiv::ScopedFlushToZero::readMode();
    instance.run();
    EXPECT_EQ(kiv::ScopedFlushToZero::readMode(), mode);
    for (const std::vector<float>* out : {&instance.outL(), &instance.outR()}) {
      for (float sample : *out) ASSERT_EQ(sample, 0.0f);
    }
    EXPECT_EQ(instance.takeLog(), c.logAfterFailure);

    instance.run();
    EXPECT_EQ(instance.takeLog(), c.logAfterRecovery);
    EXPECT_EQ(instance.outL()[0], 1.5f);
    EXPECT_EQ(instance.outR()[kFrames - 1], 1.5f);
  }
}

}  // namespace
