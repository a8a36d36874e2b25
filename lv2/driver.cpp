// The LV2 side of the block driver behind run, and the hand-over of control
// port values. The block's steps (prepare, the pending reset, flush-to-zero,
// clearing, process(), the output gain, silence on a failure) are the
// framework's driver (framework/driver.h), the same the VST 2.4 binding
// runs; this file adds what LV2 has of its own: the control ports, the port
// pointers and the transport the atom port carried. It allocates nothing,
// takes no lock and makes no system call (the effect's prepare() allocates,
// and runs here only when an earlier block or activate failed).
#include "framework/driver.h"

#include <cstring>

#include "lv2/instance.h"

namespace kiv::lv2 {

namespace {

uint32_t bitsOf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Every transport field of the block: what the atom port carried, and for
// what it never carries (recording, the cycle, the positions) ProcessBlock's
// defaults.
void fillTransport(const Transport& transport, ProcessBlock& block) {
  block.hasTimeInfo = transport.any ? 1 : 0;
  block.isPlaying = transport.playing ? 1 : 0;
  block.isRecording = 0;
  block.isCycleActive = 0;
  block.tempoValid = transport.tempoKnown ? 1 : 0;
  block.ppqPosValid = 0;
  block.tempo = transport.tempo;
  block.ppqPos = 0.0;
  block.barStartPos = 0.0;
  block.cycleStartPos = 0.0;
  block.cycleEndPos = 0.0;
  block.samplePos = 0.0;
  block.timeSigNumerator = transport.timeSigNumerator;
  block.timeSigDenominator = transport.timeSigDenominator;
}

// The LV2 side of a block (framework/driver.h): the transport the atom port
// last carried. The bundle has no MIDI ports: no events reach process(), and
// whatever the effect queues is dropped.
struct Lv2Side {
  Plugin& plugin;
  const Transport& transport;

  void fill(ProcessBlock& block) {
    block.events = nullptr;
    block.numEvents = 0;
    fillTransport(transport, block);
  }
  void deliver() { plugin.numMidiOut = 0; }
};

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

// [audio thread] The port pointers go to the shared driver as they are; no
// exception leaves.
void runBlock(Instance& instance, int32_t frames) {
  // The values are mapped in the host's floating-point mode, as a VST 2.4
  // host's parameter writes are, so a tiny value is stored the same way.
  applyControls(instance);
  const HostBuffers host{instance.inputs.data(), instance.outputs.data(),
                         static_cast<int32_t>(instance.inputs.size()),
                         static_cast<int32_t>(instance.outputs.size()), frames};
  Lv2Side side{*instance.plugin, instance.transport};
  driveBlock(*instance.plugin, host, side);
}

}  // namespace kiv::lv2
