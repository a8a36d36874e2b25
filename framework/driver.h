// The block driver: the steps every binding takes around process() for one
// host block, written once. A binding translates its host's audio call into
// the host's buffers (HostBuffers) and hands them here with its side of the
// block, an object with two operations:
//
//   void fill(ProcessBlock& block);  // the block's events (events,
//                                    // numEvents) and every field of its
//                                    // transport (setNoTransport writes
//                                    // the defaults)
//   void deliver();                  // hands on or drops the events the
//                                    // effect queued; empties that queue
//
// fill runs after the effect is prepared and any pending reset is done,
// under the flush-to-zero guard; deliver runs after process() and the
// output gain, and not at all for a block that failed. Both may throw: the
// block then fails like any other.
//
// The steps, in order:
//   1. flush-to-zero on for the block (restored on every way out);
//   2. prepare() if the effect is not prepared (first block, a configuration
//      change, or an earlier failure);
//   3. resetPending read (acquire) and, when set, taken with one
//      acquire-release exchange, reset() then;
//   4. maxBlockSize grown to a larger block, without preparing again;
//   5. the ProcessBlock built: the host's buffers (written first of all,
//      which nothing can see before process()) and the sample rate, then
//      the binding's fill (the events and the transport);
//   6. outputs that are not also inputs cleared (but for the leading
//      Plugin::outputsFilled channels, which process() writes in full
//      itself), the output queue emptied;
//   7. process(), then outputGain() applied unless it is 1 (not asked
//      while Plugin::outputGainIsOne is set);
//   8. the block's input events used up, then the binding's deliver (a
//      host may queue the next block's events from inside it).
// A throwing step gives a silent block (every connected output zero), leaves
// the effect unprepared so that the next block prepares it again, asks again
// for a reset that did not finish, and drops both MIDI queues, so a failing
// effect cannot fill them.
//
// [audio thread] It allocates nothing, takes no lock and makes no system
// call itself (the effect's prepare() may allocate; it runs only after a
// configuration change or a failure). No exception leaves it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "framework/fpmode.h"
#include "framework/plugin.h"

namespace kiv {

namespace driver_detail {

inline bool isInputBuffer(const float* buffer, float* const* inputs, int32_t numInputs) {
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

// The three loops over the host's outputs run out of line: the block
// reaches them only for an effect that leaves channels to clear, scales
// its output or fails, and inline they would hold registers of their own
// across every block.

// Output buffers start silent, except those that are also input buffers: a
// host processing in place has put the input there. Channels below `first`
// are left alone: the effect writes every frame of them.
[[gnu::noinline]] inline void clearOutputs(float* const* inputs, int32_t numInputs,
                                           float* const* outputs, int32_t numOutputs,
                                           int32_t numFrames, int32_t first) {
  for (int32_t c = first; c < numOutputs; ++c) {
    float* out = outputs[c];
    if (out != nullptr && !isInputBuffer(out, inputs, numInputs)) {
      std::fill(out, out + numFrames, 0.0f);
    }
  }
}

[[gnu::noinline]] inline void scaleOutputs(float* const* outputs, int32_t numOutputs,
                                           int32_t numFrames, float gain) {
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

[[gnu::noinline]] inline void silenceOutputs(float* const* outputs, int32_t numOutputs,
                                             int32_t numFrames) {
  for (int32_t c = 0; c < numOutputs; ++c) {
    if (outputs[c] != nullptr) {
      std::fill(outputs[c], outputs[c] + numFrames, 0.0f);
    }
  }
}

}  // namespace driver_detail

// The host's buffers for one block, as the host passed them: a null input
// array or channel reads as silence, a null output channel is not written.
// The outputs array itself is not null whenever numOutputs > 0, and
// numFrames >= 1.
struct HostBuffers {
  float** inputs;
  float** outputs;
  int32_t numInputs;
  int32_t numOutputs;
  int32_t numFrames;
};

namespace driver_detail {

// The host's side of a block's record, every field written one by one: the
// host's buffers; the rate is written when the block is built, the events
// and the transport are the binding's.
// (The record is made in storage nobody clears first: a default-constructed
// ProcessBlock is zeroed as a whole, which on some builds is a call into the
// C library for every block.)
inline void startBlock(ProcessBlock& block, const HostBuffers& host) {
  block.inputs = host.inputs;
  block.outputs = host.outputs;
  block.numInputs = host.numInputs;
  block.numOutputs = host.numOutputs;
  block.numFrames = host.numFrames;
}

// reset(); when it throws, the reset is asked for again (a release store,
// as every writer of the flag makes) and the exception goes on to the
// block's handler.
[[gnu::noinline]] inline void resetOrAskAgain(Plugin& plugin) {
  try {
    plugin.reset();
  } catch (...) {
    plugin.resetPending.store(true, std::memory_order_release);
    throw;
  }
}

// Room for one ProcessBlock, written by startBlock and the binding's fill,
// and the host's buffers beside it. The block's address goes to process(),
// so the copy beside it is read again after every call, not kept in
// registers saved across each block: the steps that use the buffers after
// the block is built are the rare ones.
struct BlockStorage {
  union {
    ProcessBlock block;
  };
  HostBuffers host;
  BlockStorage() {}
};

}  // namespace driver_detail

// The transport of a block without time information, ProcessBlock's own
// defaults: 120 bpm, 4/4, every position 0 and every flag 0.
inline void setNoTransport(ProcessBlock& block) {
  block.hasTimeInfo = 0;
  block.isPlaying = 0;
  block.isRecording = 0;
  block.isCycleActive = 0;
  block.tempoValid = 0;
  block.ppqPosValid = 0;
  block.tempo = 120.0;
  block.ppqPos = 0.0;
  block.barStartPos = 0.0;
  block.cycleStartPos = 0.0;
  block.cycleEndPos = 0.0;
  block.samplePos = 0.0;
  block.timeSigNumerator = 4;
  block.timeSigDenominator = 4;
}

// [audio thread] One host block. The buffers the driver clears, scales and
// silences are those the binding handed over, whatever process() does to
// its ProcessBlock.
template <typename Side>
void driveBlock(Plugin& plugin, const HostBuffers& hostBuffers, Side& side) noexcept {
  ScopedFlushToZero flushToZero;  // restored on every way out of this function
  driver_detail::BlockStorage storage;
  storage.host = hostBuffers;
  const HostBuffers& host = storage.host;
  ProcessBlock& block = storage.block;
  // (Its buffers written now, from the binding's, before any call can
  // change the copy: nothing reads the record before process().)
  driver_detail::startBlock(block, hostBuffers);
  try {
    if (!plugin.prepared) {
      plugin.prepare(plugin.sampleRate,
                     plugin.maxBlockSize > 0 ? plugin.maxBlockSize : host.numFrames);
      plugin.prepared = true;
    }
    // acq_rel: the parameter values written before the flag are visible to
    // the reset and the process below. The acquire load first spares the
    // exchange (a call of its own on some processors) while the flag is
    // clear; one set after the load is taken by the next block.
    if (plugin.resetPending.load(std::memory_order_acquire) &&
        plugin.resetPending.exchange(false, std::memory_order_acq_rel)) {
      driver_detail::resetOrAskAgain(plugin);
    }
    // A host may send more than it announced, and some announce nothing;
    // the effect is not prepared again for it (its prepare() sized for the
    // announced block).
    if (host.numFrames > plugin.maxBlockSize) {
      plugin.maxBlockSize = host.numFrames;
    }

    block.sampleRate = plugin.sampleRate;
    side.fill(block);
    if (plugin.outputsFilled < host.numOutputs) {
      driver_detail::clearOutputs(host.inputs, host.numInputs, host.outputs, host.numOutputs,
                                  host.numFrames, plugin.outputsFilled);
    }
    plugin.numMidiOut = 0;

    plugin.process(block);

    if (!plugin.outputGainIsOne) {
      const float gain = plugin.outputGain();
      if (gain != 1.0f) {
        driver_detail::scaleOutputs(host.outputs, host.numOutputs, host.numFrames, gain);
      }
    }
    plugin.numMidiIn = 0;  // the incoming events belonged to this block
    side.deliver();
  } catch (...) {
    // The host gets silence for this block and a usable instance: the next
    // block prepares again, and a reset that did not finish is asked for
    // again. The events of the failed block go with it.
    driver_detail::silenceOutputs(host.outputs, host.numOutputs, host.numFrames);
    plugin.prepared = false;
    plugin.numMidiIn = 0;
    plugin.numMidiOut = 0;
  }
}

}  // namespace kiv
