// Requests the plug-in sends to the host: the forwarder behind
// Plugin::hostCall and the hand-over of outgoing MIDI (the per-block
// transport request is the driver's: driver.cpp, internal.h). The plug-in
// uses five host requests in all: automate, version, time, events and
// update-display.
#include "vst/internal.h"

namespace kiv::vst {

// [any thread] The framework stores the host's callback in its own,
// VST-agnostic type; this is the one place that turns it back into the
// host's signature. Plugin::hostCall has checked audioMaster and effect.
intptr_t forwardToHost(Plugin& plugin, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                       float opt) {
  auto host = reinterpret_cast<vst2::HostCallback>(plugin.audioMaster);
  auto* effect = static_cast<vst2::AEffect*>(plugin.effect);
  if (host == nullptr || effect == nullptr) {
    return 0;
  }
  return host(effect, opcode, index, value, ptr, opt);
}

// [audio thread] The send area lives in the record, so handing MIDI over
// never allocates; the host may read the list only during the call.
void sendQueuedMidi(Plugin& plugin, EffectRecord* record) {
  int32_t count = plugin.numMidiOut;
  plugin.numMidiOut = 0;
  if (count > kMidiQueueSize) {
    count = kMidiQueueSize;
  }
  if (count <= 0 || record == nullptr || !plugin.sendsMidi || plugin.audioMaster == nullptr ||
      plugin.effect == nullptr) {
    return;  // queued events are simply dropped
  }
  for (int32_t i = 0; i < count; ++i) {
    const MidiEvent& in = plugin.midiOut[i];
    vst2::VstMidiEvent& out = record->sendEvents[i];
    out = vst2::VstMidiEvent{};
    out.type = vst2::kVstMidiType;
    out.byteSize = static_cast<int32_t>(sizeof(vst2::VstMidiEvent));
    out.deltaFrames = in.frame;
    out.midiData[0] = static_cast<char>(in.status);
    out.midiData[1] = static_cast<char>(in.data1);
    out.midiData[2] = static_cast<char>(in.data2);
    record->sendList.events[i] = reinterpret_cast<vst2::VstEvent*>(&out);
  }
  record->sendList.numEvents = count;
  record->sendList.reserved = 0;
  // The send list has the VstEvents header followed by room for every
  // pointer of the queue.
  plugin.hostCall(vst2::audioMasterProcessEvents, 0, 0, &record->sendList, 0.0f);
}

}  // namespace kiv::vst
