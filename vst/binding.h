// Binds any kiv::Plugin to a VST 2.4 effect record. Knows VST and the
// framework, never the effect: the one file that names the effect is the
// plug-in's entry point (main.cpp).
#pragma once

#include <cstdint>

#include "framework/plugin.h"
#include "vst/vst2.h"

namespace kiv::vst {

// The record a host holds, with the room the driver needs to hand outgoing
// MIDI to the host in one call. Allocated zero-filled with calloc, so the
// AEffect the host sees comes first and free() is the matching release.
struct EffectRecord {
  vst2::AEffect effect;
  struct {
    int32_t numEvents;
    intptr_t reserved;
    vst2::VstEvent* events[kMidiQueueSize];
  } sendList;
  vst2::VstMidiEvent sendEvents[kMidiQueueSize];
};
static_assert(offsetof(EffectRecord, effect) == 0, "the host's record comes first");

// Makes a plug-in object with `make` and binds it to a new record. Never lets
// an exception out: answers null when the host refuses (version 0), when the
// object cannot be made or the record cannot be allocated, having released
// everything it made. [thread that loads the plug-in]
using PluginFactory = Plugin* (*)();
vst2::AEffect* createEffect(vst2::HostCallback audioMaster, PluginFactory make);

// The record's callbacks (processReplacing is the block driver, driver.cpp).
intptr_t dispatcher(vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                    float opt);
void setParameter(vst2::AEffect* effect, int32_t index, float value);
float getParameter(vst2::AEffect* effect, int32_t index);
void processReplacing(vst2::AEffect* effect, float** inputs, float** outputs, int32_t sampleFrames);

// Appends the MIDI events of a host list to the plug-in's input queue.
void queueMidiEvents(Plugin& plugin, const vst2::VstEvents* events);
// effMainsChanged with a non-zero value.
void resume(Plugin& plugin);

// Bounded text copy: at most `limit` characters and always a NUL after them
// (the destination holds limit + 1 bytes). A null source gives "".
void copyText(char* dest, const char* source, int32_t limit);

}  // namespace kiv::vst
