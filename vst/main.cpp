// The plug-in's entry point: the only place that names the effect.
#include "engine/orvel9.h"
#include "vst/binding.h"

namespace {
kiv::Plugin* makeOrvel9() { return new Orvel9(); }
}  // namespace

extern "C" __attribute__((visibility("default"))) vst2::AEffect* VSTPluginMain(
    vst2::HostCallback audioMaster) {
  return kiv::vst::createEffect(audioMaster, &makeOrvel9);
}
