// The bundle's Turtle, written from a plug-in object's own descriptors and
// program table: the same data the JSON descriptor is made from, so the two
// cannot drift. [host thread; at build time, by the bundle tool]
#pragma once

#include <string>

#include "framework/plugin.h"

namespace kiv::lv2 {

struct BundleText {
  std::string manifest;  // manifest.ttl
  std::string plugin;    // <module stem>.ttl: the plug-in and its ports
  std::string presets;   // presets.ttl: one pset:Preset per program
  std::string pluginFile;
};

// `uri` is the plug-in's URI, `binary` the module's file name inside the
// bundle ("name.so"); the plug-in's file is named after the module.
BundleText writeBundle(const Plugin& plugin, const std::string& uri, const std::string& binary);

// The URI of program `index`: the plug-in URI, ":preset:" and the name in
// lower case with every run of other characters as one "-" (a number is
// appended to a name that repeats).
std::string presetUri(const Plugin& plugin, const std::string& uri, size_t index);

}  // namespace kiv::lv2
