// The block driver behind processReplacing, and the MIDI input queue that
// effProcessEvents fills. The driver is the same for every effect: it
// prepares, carries out a pending reset, builds the ProcessBlock, clears the
// outputs, calls process(), applies the output gain and hands outgoing MIDI
// to the host. It allocates nothing, takes no lock and makes no system call
// (the effect's prepare() may allocate; it runs only after a configuration
// change).
#include <algorithm>

#include "vst/binding.h"
#include "vst/fpmode.h"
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

bool isInputBuffer(const float* buffer, float** inputs, int32_t numInputs) {
  if (inputs == nullptr) {
    return false;
  }
  for (int32_t c = 0; c < numInputs; ++c) {
    if (inputs[c] == buffer) {
      return true;
    }
  }
  return false;
}

// Output buffers start silent, except those that are also input buffers: a
// host processing in place has put the input there.
void clearOutputs(float** inputs, float** outputs, int32_t numInputs, int32_t numOutputs,
                  int32_t numFrames) {
  for (int32_t c = 0; c < numOutputs; ++c) {
    float* out = outputs[c];
    if (out != nullptr && !isInputBuffer(out, inputs, numInputs)) {
      std::fill(out, out + numFrames, 0.0f);
    }
  }
}

void scaleOutputs(float** outputs, int32_t numOutputs, int32_t numFrames, float gain) {
  for (int32_t c = 0; c < numOutputs; ++c) {
    float* out = outputs[c];
    if (out == nullptr) {
      continue;
    }
    for (int32_t i = 0; i < numFrames; ++i) {
      out[i] *= gain;
    }
  }
}

void silenceOutputs(float** outputs, int32_t numOutputs, int32_t numFrames) {
  for (int32_t c = 0; c < numOutputs; ++c) {
    if (outputs[c] != nullptr) {
      std::fill(outputs[c], outputs[c] + numFrames, 0.0f);
    }
  }
}

}  // namespace

// [audio thread] One host block. processReplacing has checked that there is
// an object, an output array and at least one frame. No exception leaves:
// a throwing prepare, reset, process or outputGain gives a silent block and
// leaves the effect unprepared, so the next block prepares it again.
void runBlock(Plugin& plugin, EffectRecord* record, float** inputs, float** outputs,
              int32_t numFrames) {
  ScopedFlushToZero flushToZero;  // restored on every way out of this function
  const int32_t numOutputs = plugin.numOutputs;
  bool resetTaken = false;
  try {
    if (!plugin.prepared) {
      plugin.prepare(plugin.sampleRate, plugin.maxBlockSize > 0 ? plugin.maxBlockSize : numFrames);
      plugin.prepared = true;
    }
    // acq_rel: the parameter values written before the flag are visible to
    // the reset and the process below.
    if (plugin.resetPending.exchange(false, std::memory_order_acq_rel)) {
      resetTaken = true;
      plugin.reset();
      resetTaken = false;
    }
    // A host may send more than it announced; the effect is not prepared
    // again for it (its prepare() sized for the announced block).
    if (numFrames > plugin.maxBlockSize) {
      plugin.maxBlockSize = numFrames;
    }

    ProcessBlock block;
    block.inputs = inputs;
    block.outputs = outputs;
    block.numInputs = plugin.numInputs;
    block.numOutputs = numOutputs;
    block.numFrames = numFrames;

    const int32_t numEvents = std::clamp(plugin.numMidiIn, 0, kMidiQueueSize);
    sortByFrame(plugin.midiIn, numEvents);
    for (int32_t i = 0; i < numEvents; ++i) {
      if (plugin.midiIn[i].frame >= numFrames) {
        plugin.midiIn[i].frame = numFrames - 1;  // late events play on the last frame
      }
    }
    block.events = plugin.midiIn;
    block.numEvents = numEvents;
    block.sampleRate = plugin.sampleRate;

    requestTransport(plugin, block);
    clearOutputs(inputs, outputs, plugin.numInputs, numOutputs, numFrames);
    plugin.numMidiOut = 0;

    plugin.process(block);

    const float gain = plugin.outputGain();
    if (gain != 1.0f) {
      scaleOutputs(outputs, numOutputs, numFrames, gain);
    }
    plugin.numMidiIn = 0;  // the incoming events belonged to this block
    sendQueuedMidi(plugin, record);
  } catch (...) {
    // The host gets silence for this block and a usable instance: the next
    // block prepares again, and a reset that did not finish is asked for
    // again. The events of the failed block go with it, so a failing effect
    // cannot fill the queue.
    silenceOutputs(outputs, numOutputs, numFrames);
    plugin.prepared = false;
    if (resetTaken) {
      plugin.resetPending.store(true, std::memory_order_release);
    }
    plugin.numMidiIn = 0;
    plugin.numMidiOut = 0;
  }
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
