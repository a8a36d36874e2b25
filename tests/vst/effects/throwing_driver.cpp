// The throwing test effect (throwing_driver.h) as a VST 2.4 module: its first
// prepare() throws.
#include "effects/throwing_driver.h"

#include "vst/binding.h"

namespace {

kiv::Plugin* makeThrowingDriver() { return new probe::ThrowingDriver(); }

}  // namespace

extern "C" __attribute__((visibility("default"))) vst2::AEffect* VSTPluginMain(
    vst2::HostCallback audioMaster) {
  return kiv::vst::createEffect(audioMaster, &makeThrowingDriver);
}
