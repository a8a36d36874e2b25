// The binding's own control ports, after the effect's: values the LV2 host
// sets that are not the effect's parameters.
#include <algorithm>
#include <cmath>

#include "lv2/instance.h"

namespace kiv::lv2 {

// [audio thread] Hosts without atom support (lv2apply, lv2proc, ecasound,
// GStreamer) and their users set the tempo of synced delays here. A time
// position that carried a tempo takes precedence from the block it arrives
// in, and keeps it: hosts send a position only when something changes, so
// the port cannot tell a later block that the host's tempo is stale. A NaN
// changes nothing; any other value is held to the port's range. A port
// never connected leaves the fallback tempo.
void applyTempoPort(Instance& instance) {
  if (instance.tempoPort == nullptr || instance.transport.tempoKnown) {
    return;
  }
  const float bpm = *instance.tempoPort;
  if (std::isnan(bpm)) {
    return;
  }
  instance.transport.tempo = std::clamp(bpm, kTempoMinimum, kTempoMaximum);
}

}  // namespace kiv::lv2
