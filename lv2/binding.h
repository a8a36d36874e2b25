// Binds any kiv::Plugin to an LV2 plug-in descriptor. Knows LV2 and the
// framework, never the effect: the one file that names the effect is the
// bundle's entry point (main.cpp).
//
// LV2's threading classes: instantiate, activate, deactivate and cleanup are
// the "Instantiation" class (never concurrent with any other call on the
// instance); connect_port and run are the "Audio" class; extension_data is
// the "Discovery" class. [audio thread] below means the Audio class,
// [host thread] the Instantiation class.
#pragma once

#include <lv2/core/lv2.h>

#include <cstddef>
#include <cstdint>

#include "framework/plugin.h"

namespace kiv::lv2 {

using PluginFactory = Plugin* (*)();

// The record lv2_descriptor hands out, followed by what instantiate needs to
// make an object. The host passes the record's address back to
// instantiate, which finds the factory beside it. `comment` is the
// paragraph hosts show for the plug-in in their browsers (the Turtle
// writer's; the module never reads it).
struct Binding {
  LV2_Descriptor descriptor;
  PluginFactory make;
  const char* comment;
};
static_assert(offsetof(Binding, descriptor) == 0, "the host's record comes first");

// The descriptor's callbacks. None lets an exception out.
LV2_Handle instantiate(const LV2_Descriptor* descriptor, double sampleRate, const char* bundlePath,
                       const LV2_Feature* const* features);
void connectPort(LV2_Handle handle, uint32_t port, void* data);
void activate(LV2_Handle handle);
void run(LV2_Handle handle, uint32_t frames);
void deactivate(LV2_Handle handle);
void cleanup(LV2_Handle handle);
const void* extensionData(const char* uri);

// The binding of one plug-in URI to one factory, made at compile time.
constexpr Binding bind(const char* uri, PluginFactory make, const char* comment) {
  return Binding{
      {uri, &instantiate, &connectPort, &activate, &run, &deactivate, &cleanup, &extensionData},
      make,
      comment};
}

// The binding of this module; defined by the entry point, read by the
// Turtle writer's tool.
const Binding& moduleBinding();

}  // namespace kiv::lv2
