// A test effect that queues MIDI without declaring sendsMidi: the driver
// drops the events and the host receives none.
#include "effects/midi_sender.h"
#include "vst/binding.h"

namespace {

kiv::Plugin* makeSender() { return new probe::MidiSender(false); }

}  // namespace

extern "C" __attribute__((visibility("default"))) vst2::AEffect* VSTPluginMain(
    vst2::HostCallback audioMaster) {
  return kiv::vst::createEffect(audioMaster, &makeSender);
}
