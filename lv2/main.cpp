// The bundle's entry point: the only place of the LV2 binding that names
// the effect. Compiled for the architecture's baseline (see
// framework/processor.h): the processor check runs before any instruction
// the rest of the build may use.
#include <cstdio>

#include "engine/orvel9.h"
#include "framework/processor.h"
#include "lv2/binding.h"

namespace {
kiv::Plugin* makeOrvel9() { return new Orvel9(); }
constexpr const char* kComment =
    "A stereo echo with fifteen echo models: tube, tape and multi-head echoes, analog and "
    "digital delays with and without modulation, a low-resolution delay, dual and ping-pong "
    "delays, pitch-shifted and reversed echoes, and echoes that duck under the input or swell "
    "in behind it. The delay time is set in milliseconds or as a note value synced to the "
    "host's tempo (or to the tempo port, where the host sends no transport). Tweak and Tweez "
    "shape each model's sound, Repeats sets the feedback and Mix the level of the echoes; "
    "sixteen factory presets.";
constexpr kiv::lv2::Binding kOrvel9 = kiv::lv2::bind("urn:karos77:orvel9", &makeOrvel9, kComment);
}  // namespace

const kiv::lv2::Binding& kiv::lv2::moduleBinding() { return kOrvel9; }

extern "C" __attribute__((visibility("default"))) const LV2_Descriptor* lv2_descriptor(
    uint32_t index) {
  if (index != 0) {
    return nullptr;
  }
  const char* build = "";
  if (const char* missing = kiv::missingProcessorFeatures(&build)) {
    // Written here rather than through logWarning, which is compiled with
    // the build's own instructions.
    std::fprintf(stderr,
                 "[plugin] ORVEL-9 not loaded: the %s build needs %s, which this processor lacks\n",
                 build, missing);
    return nullptr;
  }
  return &kOrvel9.descriptor;
}
