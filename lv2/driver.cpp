// The block driver behind run, and the hand-over of control port values.
// The same steps as the VST 2.4 driver: flush-to-zero for the block, a
// pending reset carried out first, outputs that are not also inputs cleared,
// process(), the output gain. It allocates nothing, takes no lock and makes
// no system call (the effect's prepare() allocates, and runs here only when
// an earlier block or activate failed).
#include <algorithm>
#include <cstring>

#include "framework/fpmode.h"
#include "lv2/instance.h"

namespace kiv::lv2 {

namespace {

uint32_t bitsOf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

bool isInputBuffer(const float* buffer, const std::vector<float*>& inputs) {
  return std::find(inputs.begin(), inputs.end(), buffer) != inputs.end();
}

// Output buffers start silent, except those that are also input buffers: a
// host processing in place has put the input there.
void clearOutputs(const Instance& instance, int32_t frames) {
  for (float* out : instance.outputs) {
    if (out != nullptr && !isInputBuffer(out, instance.inputs)) {
      std::fill(out, out + frames, 0.0f);
    }
  }
}

void scaleOutputs(const Instance& instance, int32_t frames, float gain) {
  for (float* out : instance.outputs) {
    if (out == nullptr) {
      continue;
    }
    for (int32_t i = 0; i < frames; ++i) {
      out[i] *= gain;
    }
  }
}

void silenceOutputs(const Instance& instance, int32_t frames) {
  for (float* out : instance.outputs) {
    if (out != nullptr) {
      std::fill(out, out + frames, 0.0f);
    }
  }
}

void fillTransport(const Transport& transport, ProcessBlock& block) {
  block.hasTimeInfo = transport.any ? 1 : 0;
  block.isPlaying = transport.playing ? 1 : 0;
  block.tempoValid = transport.tempoKnown ? 1 : 0;
  block.tempo = transport.tempo;
  block.timeSigNumerator = transport.timeSigNumerator;
  block.timeSigDenominator = transport.timeSigDenominator;
}

}  // namespace

// [audio thread] A port value is plain, in the parameter's own unit; it
// reaches the framework through the same write as a typed value or a
// program in the VST 2.4 binding: held to the range, NaN ignored. Only a
// value that differs from the last one handed over is written, so a port
// the host leaves alone costs one compare per block. A port never
// connected keeps the parameter's value.
void applyControls(Instance& instance) {
  Plugin& plugin = *instance.plugin;
  try {
    for (uint32_t k = 0; k < instance.layout.numControls; ++k) {
      const float* port = instance.controls[k];
      if (port == nullptr) {
        continue;
      }
      const float value = *port;
      const uint32_t bits = bitsOf(value);
      if (bits == instance.appliedBits[k]) {
        continue;
      }
      instance.appliedBits[k] = bits;
      plugin.setParamPlain(static_cast<int32_t>(k), value);
    }
  } catch (...) {
    // onParamChanged is the effect's; whatever it throws stays here. The
    // cell was written before the hook ran.
  }
}

// [audio thread] No exception leaves: a throwing prepare, reset, process or
// outputGain gives a silent block and leaves the effect unprepared, so the
// next block prepares it again.
void runBlock(Instance& instance, int32_t frames) {
  // The values are mapped in the host's floating-point mode, as a VST 2.4
  // host's parameter writes are, so a tiny value is stored the same way.
  applyControls(instance);
  ScopedFlushToZero flushToZero;  // restored on every way out of this function
  Plugin& plugin = *instance.plugin;
  bool resetTaken = false;
  try {
    if (!plugin.prepared) {
      plugin.prepare(plugin.sampleRate, plugin.maxBlockSize > 0 ? plugin.maxBlockSize : frames);
      plugin.prepared = true;
    }
    // acq_rel: the parameter values written before the flag are visible to
    // the reset and the process below.
    if (plugin.resetPending.exchange(false, std::memory_order_acq_rel)) {
      resetTaken = true;
      plugin.reset();
      resetTaken = false;
    }
    // LV2 announces no block size; the effect is not prepared again for a
    // larger block (its prepare() sizes nothing by the block).
    if (frames > plugin.maxBlockSize) {
      plugin.maxBlockSize = frames;
    }

    ProcessBlock block;
    block.inputs = instance.inputs.data();
    block.outputs = instance.outputs.data();
    block.numInputs = static_cast<int32_t>(instance.inputs.size());
    block.numOutputs = static_cast<int32_t>(instance.outputs.size());
    block.numFrames = frames;
    block.sampleRate = plugin.sampleRate;
    fillTransport(instance.transport, block);

    clearOutputs(instance, frames);
    plugin.numMidiIn = 0;
    plugin.numMidiOut = 0;

    plugin.process(block);

    const float gain = plugin.outputGain();
    if (gain != 1.0f) {
      scaleOutputs(instance, frames, gain);
    }
    plugin.numMidiOut = 0;  // the bundle has no MIDI output: queued events are dropped
  } catch (...) {
    silenceOutputs(instance, frames);
    plugin.prepared = false;
    if (resetTaken) {
      plugin.resetPending.store(true, std::memory_order_release);
    }
    plugin.numMidiOut = 0;
  }
}

}  // namespace kiv::lv2
