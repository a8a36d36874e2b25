// The VST 2.4 side of the block driver behind processReplacing, and the
// MIDI input queue that effProcessEvents fills. The block's steps (prepare,
// the pending reset, flush-to-zero, clearing, process(), the output gain,
// silence on a failure) are the framework's driver (framework/driver.h);
// this file adds what VST 2.4 has of its own: the host's buffer arrays, the
// queued MIDI sorted and held to the block, the host's time answer, and the
// outgoing MIDI handed to the host. It allocates nothing, takes no lock and
// makes no system call.
#include "framework/driver.h"

#include <algorithm>

#include "vst/binding.h"
#include "vst/internal.h"

namespace kiv::vst {

namespace {

// Length in bytes of a short MIDI message with this status byte.
uint8_t messageSize(uint8_t status) {
  if (status < 0xF0) {
    return (status & 0xE0) == 0xC0 ? 2 : 3;  // program change and channel pressure carry one byte
  }
  switch (status) {
    case 0xF2:
      return 3;  // song position
    case 0xF1:
    case 0xF3:
      return 2;  // time-code quarter frame, song select
    default:
      return 1;  // system messages without data
  }
}

// Stable insertion sort by frame: events on the same frame keep the order
// the host delivered them in (a note-off after a note-on stays after it).
// The lists are short and nearly always in order already.
void sortByFrame(MidiEvent* events, int32_t count) {
  for (int32_t i = 1; i < count; ++i) {
    const MidiEvent moving = events[i];
    int32_t j = i;
    while (j > 0 && events[j - 1].frame > moving.frame) {
      events[j] = events[j - 1];
      --j;
    }
    events[j] = moving;
  }
}

// The events effProcessEvents queued, sorted and held to a block of
// `numFrames`; answers how many the block takes. Apart from the block's
// steps: most blocks have none.
[[gnu::noinline]] int32_t holdEvents(Plugin& plugin, int32_t numFrames) {
  const int32_t numEvents = std::clamp(plugin.numMidiIn, 0, kMidiQueueSize);
  sortByFrame(plugin.midiIn, numEvents);
  for (int32_t i = 0; i < numEvents; ++i) {
    if (plugin.midiIn[i].frame >= numFrames) {
      plugin.midiIn[i].frame = numFrames - 1;  // late events play on the last frame
    }
  }
  return numEvents;
}

// The VST 2.4 side of a block (framework/driver.h): the events effProcessEvents
// queued, sorted and held to the block, the host's time answer, and the
// effect's outgoing events handed to the host.
// (The record is taken from the object each time, as createEffect bound
// them, rather than held across the block's calls.)
struct VstSide {
  Plugin& plugin;

  EffectRecord* record() const { return static_cast<EffectRecord*>(plugin.effect); }

  void fill(ProcessBlock& block) {
    block.events = plugin.midiIn;
    block.numEvents = plugin.numMidiIn != 0 ? holdEvents(plugin, block.numFrames) : 0;
    // Tempo and transport, asked of the host straight through its callback
    // with our record (what Plugin::hostCall does, without its forwarder):
    // the record is this block's, and the callback was set with it.
    const auto host = reinterpret_cast<vst2::HostCallback>(plugin.audioMaster);
    if (host == nullptr) {
      setNoTransport(block);
      return;
    }
    const intptr_t answer =
        host(&record()->effect, vst2::audioMasterGetTime, 0, kTimeRequestMask, nullptr, 0.0f);
    takeTransport(reinterpret_cast<const vst2::VstTimeInfo*>(answer), block);
  }

  void deliver() {
    if (plugin.numMidiOut != 0) {
      sendQueuedMidi(plugin, record());
    }
  }
};

}  // namespace

// [audio thread] One host block. A block without frames, without an object
// or without an output array touches nothing. Otherwise the output array
// holds the effect's numOutputs channels and the input array (which may be
// null) its numInputs; the shared driver does the rest, and no exception
// leaves.
void processReplacing(vst2::AEffect* effect, float** inputs, float** outputs,
                      int32_t sampleFrames) {
  if (__builtin_expect(effect == nullptr || sampleFrames < 1 || outputs == nullptr, 0)) {
    return;
  }
  Plugin* plugin = static_cast<Plugin*>(effect->object);
  if (__builtin_expect(plugin == nullptr, 0)) {
    return;
  }
  VstSide side{*plugin};
  driveBlock(*plugin,
             HostBuffers{inputs, outputs, plugin->numInputs, plugin->numOutputs, sampleFrames},
             side);
}

// [audio thread, before the block the events belong to] Appends the short
// MIDI events of a host list; other event types (SysEx) and null entries
// are skipped, and once the queue holds kMidiQueueSize events the rest of
// the list is dropped.
void queueMidiEvents(Plugin& plugin, const vst2::VstEvents* events) {
  if (events == nullptr || events->numEvents <= 0) {
    return;
  }
  // The list is declared with two entries but holds numEvents of them, so
  // it is indexed through a pointer, not as the declared array.
  const vst2::VstEvent* const* entries = events->events;
  for (int32_t i = 0; i < events->numEvents; ++i) {
    const vst2::VstEvent* event = entries[i];
    if (event == nullptr || event->type != vst2::kVstMidiType) {
      continue;
    }
    if (plugin.numMidiIn >= kMidiQueueSize) {
      return;
    }
    const auto* midi = reinterpret_cast<const vst2::VstMidiEvent*>(event);
    MidiEvent& queued = plugin.midiIn[plugin.numMidiIn++];
    queued.frame = midi->deltaFrames < 0 ? 0 : midi->deltaFrames;
    queued.status = static_cast<uint8_t>(midi->midiData[0]);
    queued.data1 = static_cast<uint8_t>(midi->midiData[1]);
    queued.data2 = static_cast<uint8_t>(midi->midiData[2]);
    queued.size = messageSize(queued.status);
  }
}

}  // namespace kiv::vst
