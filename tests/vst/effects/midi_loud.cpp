// A test effect that queues MIDI and declares sendsMidi: the driver hands
// the events to the host after each block.
#include "effects/midi_sender.h"
#include "vst/binding.h"

namespace {

kiv::Plugin* makeSender() { return new probe::MidiSender(true); }

}  // namespace

extern "C" __attribute__((visibility("default"))) vst2::AEffect* VSTPluginMain(
    vst2::HostCallback audioMaster) {
  return kiv::vst::createEffect(audioMaster, &makeSender);
}
