// A test effect whose host-thread paths throw std::bad_alloc on demand:
// while parameter 0 ("Fail") is on, display texts, the chunk's extra state
// (both ways) and every change of parameter 1 throw. The dispatcher and the
// parameter callbacks must answer the host as a failure and stay usable.
#include <new>

#include "vst/binding.h"

namespace {

class ThrowingTexts : public kiv::Plugin {
 public:
  ThrowingTexts() {
    kiv::ParamSpec fail;
    fail.kind = kiv::ParamKind::Bool;
    fail.id = "fail";
    fail.name = "Fail";
    addParameter(fail);
    kiv::ParamSpec value;
    value.id = "value";
    value.name = "Value";
    value.defaultValue = 0.25f;
    addParameter(value);
  }

  void process(kiv::ProcessBlock&) override {}

  void onParamChanged(int32_t index, float) override {
    if (index == 1) {
      failIfAsked();
    }
  }
  void saveExtraState(std::vector<uint8_t>& out) override {
    failIfAsked();
    out.push_back(0x5A);  // one byte, so that a load calls loadExtraState
  }
  void loadExtraState(const uint8_t*, uint32_t) override { failIfAsked(); }
  bool formatParamOverride(int32_t, std::string&, float) override {
    failIfAsked();
    return false;
  }

 private:
  void failIfAsked() const {
    if (getParamPlain(0) >= 0.5f) {
      throw std::bad_alloc();
    }
  }
};

kiv::Plugin* makeThrowingTexts() { return new ThrowingTexts(); }

}  // namespace

extern "C" __attribute__((visibility("default"))) vst2::AEffect* VSTPluginMain(
    vst2::HostCallback audioMaster) {
  return kiv::vst::createEffect(audioMaster, &makeThrowingTexts);
}
