// The port list every bound plug-in has, in index order: one control input
// per parameter (index = parameter index), the audio inputs, the audio
// outputs, one atom input that carries time positions, then the binding's
// own control inputs, appended later and so after every earlier port: the
// tempo for hosts that send no time positions, and the designated bypass.
// The Turtle writer and the instance both take their indices from here.
#pragma once

#include <cstdint>

#include "framework/plugin.h"

namespace kiv::lv2 {

struct PortLayout {
  uint32_t numControls = 0;
  uint32_t firstInput = 0;
  uint32_t numInputs = 0;
  uint32_t firstOutput = 0;
  uint32_t numOutputs = 0;
  uint32_t eventsPort = 0;
  uint32_t tempoPort = 0;
  uint32_t enabledPort = 0;
  uint32_t numPorts = 0;
};

inline PortLayout portLayout(const Plugin& plugin) {
  PortLayout layout;
  layout.numControls = static_cast<uint32_t>(plugin.numParams());
  layout.firstInput = layout.numControls;
  layout.numInputs = plugin.numInputs > 0 ? static_cast<uint32_t>(plugin.numInputs) : 0;
  layout.firstOutput = layout.firstInput + layout.numInputs;
  layout.numOutputs = plugin.numOutputs > 0 ? static_cast<uint32_t>(plugin.numOutputs) : 0;
  layout.eventsPort = layout.firstOutput + layout.numOutputs;
  layout.tempoPort = layout.eventsPort + 1;
  layout.enabledPort = layout.tempoPort + 1;
  layout.numPorts = layout.enabledPort + 1;
  return layout;
}

// The smallest atom buffer the plug-in asks of a host (rsz:minimumSize):
// room for a sequence with a few full time positions.
constexpr uint32_t kEventsMinimumSize = 1024;

// The tempo port, in beats per minute: the tempo of synced delays until the
// host sends a time position with a tempo. Its range is the one tempo
// controls of hosts and pedalboards offer; a value outside it is held to it.
constexpr float kTempoMinimum = 20.0f;
constexpr float kTempoMaximum = 300.0f;
constexpr float kTempoDefault = 120.0f;

// The crossfade of a switch of the enabled port, in seconds: the dry path
// from the effect's own dry level to unity and the input to the delay lines
// from full to nothing (and back), both linear. 20 ms spans a whole period
// of 50 Hz, so even a bass's low notes (41 to 55 Hz) change level over most
// of a cycle rather than inside one, about the engine's own glide of the
// mix knob (a time constant of 25 ms at 48 kHz); and it is still short of
// the 30 ms or so at which a player hears a footswitch lag behind the foot.
constexpr double kTrailsFadeSeconds = 0.020;
// The largest run of frames the engine renders at once while the crossfade
// or the bypass is engaged (the scratch buffers' length); a longer host
// block is rendered in runs of this length.
constexpr uint32_t kTrailsFrames = 256;

}  // namespace kiv::lv2
