// The plug-in object: its lifetime, the default virtual operations, the
// host-request gate and the outgoing MIDI queue.
#include "framework/plugin.h"

#include "framework/locks.h"

namespace kiv {

Plugin::Plugin() = default;

// The effect's destructor has released its own buffers by now. The cells are
// deleted first, then the lists go in a fixed order, the descriptors last and
// last to first.
Plugin::~Plugin() {
  for (std::atomic<float>* cell : paramValues) delete cell;
  std::string().swap(jsonText);
  std::vector<uint8_t>().swap(chunkBuffer);
  std::vector<uint8_t>().swap(paramLockBits);
  std::vector<Program>().swap(programs);
  std::vector<std::atomic<float>*>().swap(paramValues);
  while (!params.empty()) params.pop_back();
}

void Plugin::prepare(double, int32_t) {}

void Plugin::reset() {}

float Plugin::outputGain() { return 1.0f; }

void Plugin::onParamChanged(int32_t, float) {}

void Plugin::saveExtraState(std::vector<uint8_t>&) {}

void Plugin::loadExtraState(const uint8_t*, uint32_t) {}

bool Plugin::formatParamOverride(int32_t, std::string&, float) { return false; }

bool Plugin::sendMidi(const MidiEvent& event) {
  if (numMidiOut < 0 || numMidiOut >= kMidiQueueSize) return false;
  midiOut[numMidiOut++] = event;
  return true;
}

uint32_t Plugin::lockMask() const {
  if (mpeEnabledParam < 0) return 0;
  uint32_t mask = 0;
  if (lockParamA >= 0 && lockParamA < numParams() && getParamPlain(lockParamA) >= 0.5f) mask |= 1u;
  if (lockParamB >= 0 && lockParamB < numParams() && getParamPlain(lockParamB) >= 0.5f) mask |= 2u;
  return mask;
}

bool isLockedByMask(const Plugin& plugin, uint32_t mask, size_t index) {
  return mask != 0 && index < plugin.paramLockBits.size() &&
         (plugin.paramLockBits[index] & mask) != 0;
}

}  // namespace kiv
