// The bundle's entry point: the only place of the LV2 binding that names
// the effect.
#include "engine/orvel9.h"
#include "lv2/binding.h"

namespace {
kiv::Plugin* makeOrvel9() { return new Orvel9(); }
constexpr kiv::lv2::Binding kOrvel9 = kiv::lv2::bind("urn:karos77:orvel9", &makeOrvel9);
}  // namespace

const kiv::lv2::Binding& kiv::lv2::moduleBinding() { return kOrvel9; }

extern "C" __attribute__((visibility("default"))) const LV2_Descriptor* lv2_descriptor(
    uint32_t index) {
  return index == 0 ? &kOrvel9.descriptor : nullptr;
}
