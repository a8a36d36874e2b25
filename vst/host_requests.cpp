// Requests the plug-in sends to the host: the forwarder behind
// Plugin::hostCall, the per-block transport request and the hand-over of
// outgoing MIDI. The plug-in uses five host requests in all: automate,
// version, time, events and update-display.
#include "vst/internal.h"

namespace kiv::vst {

namespace {

// The request mask of audioMasterGetTime (0x3E00): every field the block
// record carries.
constexpr intptr_t kTimeRequestMask = vst2::kVstPpqPosValid | vst2::kVstTempoValid |
                                      vst2::kVstBarsValid | vst2::kVstCyclePosValid |
                                      vst2::kVstTimeSigValid;
static_assert(kTimeRequestMask == 0x3E00, "time request mask");

uint8_t flagOf(int32_t flags, int32_t bit) { return (flags & bit) != 0 ? 1 : 0; }

}  // namespace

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

// [audio thread] The host's answer is read at once; it need only stay valid
// for this call. Its sample rate is not used: effSetSampleRate is the
// authority. The block comes with the transport's defaults (ProcessBlock's
// own: no time info, 120 bpm, 4/4, every flag and position 0), and a field
// the answer does not give keeps its default.
void requestTransport(Plugin& plugin, ProcessBlock& block) {
  const intptr_t answer =
      plugin.hostCall(vst2::audioMasterGetTime, 0, kTimeRequestMask, nullptr, 0.0f);
  const auto* time = reinterpret_cast<const vst2::VstTimeInfo*>(answer);
  if (time == nullptr) {
    return;
  }
  const int32_t flags = time->flags;
  block.hasTimeInfo = 1;
  block.samplePos = time->samplePos;
  block.isPlaying = flagOf(flags, vst2::kVstTransportPlaying);
  block.isCycleActive = flagOf(flags, vst2::kVstTransportCycleActive);
  block.isRecording = flagOf(flags, vst2::kVstTransportRecording);
  block.tempoValid = flagOf(flags, vst2::kVstTempoValid);
  if (block.tempoValid != 0) {
    block.tempo = time->tempo;
  }
  block.ppqPosValid = flagOf(flags, vst2::kVstPpqPosValid);
  if (block.ppqPosValid != 0) {
    block.ppqPos = time->ppqPos;
  }
  if ((flags & vst2::kVstBarsValid) != 0) {
    block.barStartPos = time->barStartPos;
  }
  if ((flags & vst2::kVstCyclePosValid) != 0) {
    block.cycleStartPos = time->cycleStartPos;
    block.cycleEndPos = time->cycleEndPos;
  }
  if ((flags & vst2::kVstTimeSigValid) != 0) {
    block.timeSigNumerator = time->timeSigNumerator;
    block.timeSigDenominator = time->timeSigDenominator;
  }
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
