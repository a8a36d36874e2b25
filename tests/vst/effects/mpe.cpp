// A test effect that assigns the MPE role parameters, so the 'MPEs'
// exchange reads and writes them.
#include "vst/binding.h"

namespace {

class MpeEffect : public kiv::Plugin {
 public:
  MpeEffect() {
    // The order of these calls fixes the parameter indices, from 0 for "mpe" to 4 for "lock"; each
    // role field keeps what addParameter returned.
    mpeEnabledParam = addParameter(intParam(kiv::ParamKind::Bool, "mpe", "MPE", 0, 1, 0));
    mpeZoneParam = addParameter(intParam(kiv::ParamKind::Int, "zone", "Zone", 0, 1, 0));
    // An MPE zone has at most 15 member channels, since one of the 16 MIDI channels is its master.
    mpeChannelsParam =
        addParameter(intParam(kiv::ParamKind::Int, "channels", "Channels", 1, 15, 15));
    mpeBendRangeParam = addParameter(intParam(kiv::ParamKind::Int, "bend", "Bend", 0, 96, 48));
    lockParamA = addParameter(intParam(kiv::ParamKind::Bool, "lock", "Lock", 0, 1, 0));
  }

  void process(kiv::ProcessBlock&) override {}

 private:
  // Fields not set here, such as unit and automatable, keep their ParamSpec defaults.
  static kiv::ParamSpec intParam(kiv::ParamKind kind, const char* id, const char* name, float min,
                                 float max, float defaultValue) {
    kiv::ParamSpec spec;
    spec.kind = kind;
    spec.id = id;
    spec.name = name;
    spec.min = min;
    spec.max = max;
    spec.defaultValue = defaultValue;
    return spec;
  }
};

kiv::Plugin* makeMpe() { return new MpeEffect(); }

}  // namespace

// C linkage keeps the name unmangled, so a host can look it up in the loaded module.
extern "C" __attribute__((visibility("default"))) vst2::AEffect* VSTPluginMain(
    vst2::HostCallback audioMaster) {
  return kiv::vst::createEffect(audioMaster, &makeMpe);
}
