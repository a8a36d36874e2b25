// A recording test effect whose output gain is 0.5: the driver halves every
// output sample after process().
#include "effects/probe.h"
#include "vst/binding.h"

namespace {

class HalfGain : public probe::Recorder {
 public:
  float outputGain() override { return 0.5f; }
};

kiv::Plugin* makeHalfGain() { return new HalfGain(); }

}  // namespace

extern "C" __attribute__((visibility("default"))) vst2::AEffect* VSTPluginMain(
    vst2::HostCallback audioMaster) {
  return kiv::vst::createEffect(audioMaster, &makeHalfGain);
}
