// A recording test effect that throws from one driver operation, once: its
// first prepare() throws, and setting parameter 5 ("Fault") arms a single
// throw in prepare, reset, process (after writing its output) or
// outputGain. Calls that throw are not recorded.
#include <stdexcept>

#include "effects/probe.h"
#include "vst/binding.h"

namespace {

enum Fault : int32_t { kNone = 0, kPrepare, kReset, kProcess, kGain };

class ThrowingDriver : public probe::Recorder {
 public:
  ThrowingDriver() : Recorder({faultParam()}) {}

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
  int32_t armed_ = kPrepare;
};

kiv::Plugin* makeThrowingDriver() { return new ThrowingDriver(); }

}  // namespace

extern "C" __attribute__((visibility("default"))) vst2::AEffect* VSTPluginMain(
    vst2::HostCallback audioMaster) {
  return kiv::vst::createEffect(audioMaster, &makeThrowingDriver);
}
