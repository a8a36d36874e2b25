// A test effect that registers nothing: no parameters, no programs.
#include "vst/binding.h"

namespace {

class Empty : public kiv::Plugin {
 public:
  void process(kiv::ProcessBlock&) override {}
};

kiv::Plugin* makeEmpty() { return new Empty(); }

}  // namespace

extern "C" __attribute__((visibility("default"))) vst2::AEffect* VSTPluginMain(
    vst2::HostCallback audioMaster) {
  return kiv::vst::createEffect(audioMaster, &makeEmpty);
}
