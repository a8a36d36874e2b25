// A test effect that records what the driver handed it (probe.h).
#include "effects/probe.h"
#include "vst/binding.h"

namespace {

kiv::Plugin* makeRecorder() { return new probe::Recorder(); }

}  // namespace

extern "C" __attribute__((visibility("default"))) vst2::AEffect* VSTPluginMain(
    vst2::HostCallback audioMaster) {
  return kiv::vst::createEffect(audioMaster, &makeRecorder);
}
