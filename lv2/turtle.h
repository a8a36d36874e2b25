// The bundle's Turtle, written from a plug-in object's own descriptors and
// program table: the same data the JSON descriptor is made from, so the two
// cannot drift. [host thread; at build time, by the bundle tool]
#pragma once

#include <cstdint>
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
// bundle ("name.so"), `comment` the plug-in's description; the plug-in's
// file is named after the module.
BundleText writeBundle(const Plugin& plugin, const std::string& uri, const std::string& binary,
                       const std::string& comment);

// The LV2 version of the bundle, from the plug-in's version number (the one
// the VST 2.4 binding reports, 1000 for 1.0.0.0 in its digits): the minor
// version is its thousands and hundreds, the micro version its tens and
// ones, so 1000 is 10.0 and every later number is a later LV2 version.
// (The LV2 major version is the URI itself; a minor version of 0 would mark
// a pre-release that hosts may hide, so the digits are not read one by one.)
struct Lv2Version {
  uint32_t minor = 0;
  uint32_t micro = 0;
};
Lv2Version lv2VersionOf(const Plugin& plugin);

// The URI of program `index`: the plug-in URI, ":preset:" and the name in
// lower case with every run of other characters as one "-" (a number is
// appended to a name that repeats).
std::string presetUri(const Plugin& plugin, const std::string& uri, size_t index);

}  // namespace kiv::lv2
