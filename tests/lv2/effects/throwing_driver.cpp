// The throwing test effect (tests/vst/effects/throwing_driver.h) as an LV2
// module, bound as the bundle's module binds the echo. Nothing is armed when
// the object is made: instantiate prepares, and a throw there would only
// refuse the instance.
#include "effects/throwing_driver.h"

#include "lv2/binding.h"

namespace {
kiv::Plugin* makeThrowingDriver() { return new probe::ThrowingDriver(probe::kNone); }
constexpr kiv::lv2::Binding kThrowingDriver =
    kiv::lv2::bind("urn:karos77:test:throwing-driver", &makeThrowingDriver,
                   "A test effect that throws where it is armed to.");
}  // namespace

extern "C" __attribute__((visibility("default"))) const LV2_Descriptor* lv2_descriptor(
    uint32_t index) {
  return index == 0 ? &kThrowingDriver.descriptor : nullptr;
}
