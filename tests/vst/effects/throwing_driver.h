// A recording test effect that throws from one driver operation, once.
// Setting parameter 5 ("Fault") arms a single throw in prepare, reset,
// process (after writing its output) or outputGain; the fault armed when the
// object is made is the constructor's (the first prepare unless told
// otherwise). Calls that throw are not recorded. Bindings of their own wrap
// it in a VST 2.4 module and an LV2 module, so that both bindings' failure
// paths run against the same effect.
#pragma once

#include <stdexcept>

#include "effects/probe.h"

namespace probe {

enum Fault : int32_t { kNone = 0, kPrepare, kReset, kProcess, kGain };

class ThrowingDriver : public Recorder {
 public:
  explicit ThrowingDriver(int32_t initialFault = kPrepare)
      : Recorder({faultParam()}), armed_(initialFault) {}

  void onParamChanged(int32_t index, float plain) override {
    if (index == kFaultParam) {
      armed_ = static_cast<int32_t>(plain);
    }
  }
  void prepare(double rate, int32_t blockSize) override {
    throwIfArmed(kPrepare);
    Recorder::prepare(rate, blockSize);
  }
  void reset() override {
    throwIfArmed(kReset);
    Recorder::reset();
  }
  void process(kiv::ProcessBlock& block) override {
    Recorder::process(block);
    throwIfArmed(kProcess);
  }
  float outputGain() override {
    throwIfArmed(kGain);
    return 1.0f;
  }

  static constexpr int32_t kFaultParam = 5;

 private:
  static kiv::ParamSpec faultParam() {
    std::vector<std::string> names = {"None", "Prepare", "Reset", "Process", "Gain"};
    return kiv::makeChoiceParam("fault", "Fault", names, kPrepare);
  }
  void throwIfArmed(int32_t fault) {
    if (armed_ == fault) {
      armed_ = kNone;
      throw std::runtime_error("test fault");
    }
  }
  int32_t armed_;
};

}  // namespace probe
