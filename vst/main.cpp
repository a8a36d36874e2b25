// The plug-in's entry point: the only place that names the effect. Compiled
// for the architecture's baseline (see processor.h): the processor check
// runs before any instruction the rest of the build may use.
#include <cstdio>

#include "engine/orvel9.h"
#include "framework/processor.h"
#include "vst/binding.h"

namespace {
kiv::Plugin* makeOrvel9() { return new Orvel9(); }
}  // namespace

extern "C" __attribute__((visibility("default"))) vst2::AEffect* VSTPluginMain(
    vst2::HostCallback audioMaster) {
  const char* build = "";
  if (const char* missing = kiv::missingProcessorFeatures(&build)) {
    // Written here rather than through logWarning, which is compiled with
    // the build's own instructions.
    std::fprintf(stderr,
                 "[plugin] ORVEL-9 not loaded: the %s build needs %s, which this processor lacks\n",
                 build, missing);
    return nullptr;
  }
  return kiv::vst::createEffect(audioMaster, &makeOrvel9);
}
