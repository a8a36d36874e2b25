// One LV2 instance: the plug-in object, the host's port pointers and the
// transport the host last sent. Shared by the binding's files; the host sees
// only the handle.
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/plugin.h"
#include "lv2/ports.h"

namespace kiv::lv2 {

// The URIs the atom port understands, mapped once in instantiate. All 0 when
// the host gave no urid:map: the atom port is then never read.
struct Urids {
  LV2_URID sequence = 0;
  LV2_URID object = 0;
  LV2_URID blank = 0;
  LV2_URID floatType = 0;
  LV2_URID doubleType = 0;
  LV2_URID intType = 0;
  LV2_URID longType = 0;
  LV2_URID position = 0;
  LV2_URID beatsPerMinute = 0;
  LV2_URID speed = 0;
  LV2_URID beatsPerBar = 0;
  LV2_URID beatUnit = 0;
  bool mapped() const { return sequence != 0; }
};

// What the host said of its transport. Hosts send a position only when
// something changes, so each value holds until the host sends another; until
// then the values are those the VST 2.4 driver uses for a host without time.
struct Transport {
  bool any = false;  // a position object has arrived
  bool tempoKnown = false;
  bool playing = false;
  double tempo = 120.0;
  int32_t timeSigNumerator = 4;
  int32_t timeSigDenominator = 4;
};

// The designated bypass (trails.cpp). The crossfade position counts frames
// from 0 (bypassed) to fadeFrames (enabled), so both ends are exact.
struct Trails {
  const float* port = nullptr;  // the enabled port; null: not connected
  bool enabled = true;          // the port's last value that was not a NaN
  bool snap = true;             // the next run starts at the port's value, with no fade
  uint32_t fadeFrames = 1;
  uint32_t position = 1;        // == fadeFrames: fully enabled
  // kTrailsFrames frames each: the input as the host gave it (dry), the
  // input the engine gets (fed), the engine's output (wet), per channel,
  // and the crossfade gain of each frame.
  std::vector<float> scratch;
  std::vector<float*> dry, fed, wet;
  float* gains = nullptr;
  // The host's buffers, kept while the engine renders into the scratch.
  std::vector<float*> hostInputs, hostOutputs;
  bool fullyEnabled() const { return enabled && position == fadeFrames; }
};

struct Instance {
  std::unique_ptr<Plugin> plugin;
  PortLayout layout;
  Urids urids;
  Transport transport;

  // The host's buffers; null until connected. Sized in instantiate.
  std::vector<const float*> controls;
  std::vector<float*> inputs;   // handed to process() as they are: null reads as silence
  std::vector<float*> outputs;  // null is not written
  const LV2_Atom_Sequence* events = nullptr;
  const float* tempoPort = nullptr;  // beats per minute; null: not connected
  Trails trails;

  // The value of each control port last handed to the framework, as bits.
  // It starts as a NaN (which the framework would ignore anyway), so the
  // first run hands over every connected control.
  std::vector<uint32_t> appliedBits;
};

// --- atom.cpp ---
// Maps the URIs when the host offers urid:map. [host thread]
void mapUrids(Urids& urids, const LV2_Feature* const* features);
// Reads the time positions of the atom port's sequence into the transport.
// [audio thread]
void readEvents(Instance& instance);

// --- host_ports.cpp ---
// The tempo port's value as the block's tempo, until a time position with a
// tempo has arrived. [audio thread]
void applyTempoPort(Instance& instance);

// --- trails.cpp ---
// Sizes the bypass's buffers and crossfade for the instance's rate and
// ports. [host thread; allocates]
void prepareTrails(Instance& instance);
// Reads the enabled port; true when this run needs the bypass's path (a
// crossfade or the bypass itself), false when it is the plain block.
// [audio thread]
bool trailsEngaged(Instance& instance);
// Renders one block through the bypass's path. [audio thread]
void runTrails(Instance& instance, int32_t frames);

// --- driver.cpp ---
// Hands changed control values to the framework, then renders one block of
// `frames` >= 1 frames. [audio thread]
void runBlock(Instance& instance, int32_t frames);
// Hands changed control values to the framework. [audio thread]
void applyControls(Instance& instance);

}  // namespace kiv::lv2
