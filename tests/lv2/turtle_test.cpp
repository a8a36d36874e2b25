// The bundle's Turtle as lilv reads it, against the JSON descriptor of the
// VST 2.4 library: both are made from the framework's descriptors and
// program table, so every port and every preset must say what the
// descriptor says.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "rig.h"

namespace {

using namespace lv2test;

// Reads one plug-in along two paths. descriptor() opens the VST library, asks an instance for its
// JSON text and parses it, while Bundle::get() supplies the lilv world, the plug-in and its
// presets. The tests share that bundle but keep no state of their own between them, so they can
// run in any order. The tests of the port groups and the host control ports use expectations
// written here instead of the JSON. No audio is rendered; only metadata is compared.
constexpr const char* kLv2 = "http://lv2plug.in/ns/lv2core#";

// The returned JSON owns its data, so it stays valid after the instance and the library handle go
// out of scope here. If the library does not open, the result is a null JSON value, on which the
// callers' at() throws and ends the test.
nlohmann::json descriptor() {
  std::string error;
  auto library = host::Library::open(ORVEL9_PLUGIN_PATH, &error);
  EXPECT_NE(library, nullptr) << error;
  // EXPECT records the failure but goes on, and ASSERT cannot be used in a function that returns a
  // value, so the early return is written out.
  if (library == nullptr) return {};
  auto instance = host::Instance::create(library, host::HostConfig(), &error);
  char* text = nullptr;
  // The call sets text to the JSON and returns its length in bytes; the string is built from that
  // length, not from a terminator.
  const intptr_t length = instance->dispatch(vst2::effVendorSpecific, 0x4B497673, 1, &text);
  EXPECT_GT(length, 0);
  return nlohmann::json::parse(std::string(text, static_cast<size_t>(length)));
}

// Takes a std::string so that callers can join a prefix such as kLv2 to a property name. The node
// made for the query belongs to this function and is freed before it returns.
bool hasProperty(const LilvPlugin* plugin, const LilvPort* port, const std::string& uri) {
  LilvNode* node = lilv_new_uri(Bundle::get().world(), uri.c_str());
  const bool has = lilv_port_has_property(plugin, port, node);
  lilv_node_free(node);
  return has;
}

// Gives the unit's URI, or an empty string when the port has no unit or more than one. Callers
// compare with "" to require that a port has no single unit.
std::string unitOf(const LilvPlugin* plugin, const LilvPort* port) {
  LilvNode* unit =
      lilv_new_uri(Bundle::get().world(), "http://lv2plug.in/ns/extensions/units#unit");
  LilvNodes* units = lilv_port_get_value(plugin, port, unit);
  std::string text;
  if (units != nullptr && lilv_nodes_size(units) == 1) {
    // The URI text lives in a node owned by units, so it is copied into text before the collection
    // is freed.
    text = lilv_node_as_uri(lilv_nodes_get_first(units));
  }
  lilv_nodes_free(units);
  lilv_node_free(unit);
  return text;
}

TEST(Turtle, PortsAreTheDescriptorsParameters) {
  const LilvPlugin* plugin = Bundle::get().plugin();
  ASSERT_NE(plugin, nullptr) << "the bundle at " ORVEL9_LV2_BUNDLE " has no " << kPluginUri;
  const nlohmann::json json = descriptor();
  const nlohmann::json& params = json.at("params");
  // Must hold before the loop: params is const, and its operator[] with an index past the end is
  // undefined.
  ASSERT_EQ(params.size(), kNumControls);
  ASSERT_EQ(lilv_plugin_get_num_ports(plugin), kNumPorts);
  LilvNode* pluginName = lilv_plugin_get_name(plugin);
  EXPECT_EQ(lilv_node_as_string(pluginName), json.at("name").get<std::string>());
  lilv_node_free(pluginName);

  // Maps the descriptor's unit texts to LV2 unit URIs. The empty text maps to "", which is what
  // unitOf returns for a port without a unit; a text missing from the map makes at() throw and
  // fails the test.
  const std::map<std::string, std::string> units = {
      {"ms", "http://lv2plug.in/ns/extensions/units#ms"},
      {"%", "http://lv2plug.in/ns/extensions/units#pc"},
      {"dB", "http://lv2plug.in/ns/extensions/units#db"},
      {"", ""}};
  // The control ports come first in the plug-in, in parameter order, so k is both the port index
  // and the position in params.
  for (uint32_t k = 0; k < kNumControls; ++k) {
    const nlohmann::json& p = params[k];
    const std::string id = p.at("id");
    SCOPED_TRACE(id);
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin, k);
    ASSERT_NE(port, nullptr);
    // The symbol node belongs to the port and must not be freed, unlike the name node below, which
    // lilv hands to the caller.
    EXPECT_EQ(lilv_node_as_string(lilv_port_get_symbol(plugin, port)), id);
    LilvNode* name = lilv_port_get_name(plugin, port);
    EXPECT_EQ(lilv_node_as_string(name), p.at("name").get<std::string>());
    lilv_node_free(name);
    EXPECT_TRUE(lilv_port_is_a(plugin, port, Bundle::get().uri(LV2_CORE__ControlPort)));
    EXPECT_TRUE(lilv_port_is_a(plugin, port, Bundle::get().uri(LV2_CORE__InputPort)));

    LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
    // Each pointer receives a node that the caller must free, or stays null if the port lacks that
    // value, hence the check before they are read.
    lilv_port_get_range(plugin, port, &def, &min, &max);
    ASSERT_TRUE(def != nullptr && min != nullptr && max != nullptr);
    // Plain values, bit for bit the descriptor's.
    EXPECT_EQ(lilv_node_as_float(def), p.at("default").get<float>());
    EXPECT_EQ(lilv_node_as_float(min), p.at("min").get<float>());
    EXPECT_EQ(lilv_node_as_float(max), p.at("max").get<float>());
    lilv_node_free(def);
    lilv_node_free(min);
    lilv_node_free(max);

    const std::string kind = p.at("kind");
    const std::vector<std::string> choices = p.at("choices");
    // A choice of exactly "Off", "On" in that order counts as a toggle too. Such a port must be
    // toggled and integer but not an enumeration, whereas a choice of three texts must be an
    // enumeration and integer but not toggled.
    const bool toggle = kind == "bool" || choices == std::vector<std::string>{"Off", "On"};
    EXPECT_EQ(hasProperty(plugin, port, std::string(kLv2) + "toggled"), toggle);
    EXPECT_EQ(hasProperty(plugin, port, std::string(kLv2) + "enumeration"),
              kind == "choice" && !toggle);
    EXPECT_EQ(hasProperty(plugin, port, std::string(kLv2) + "integer"), kind != "float");
    EXPECT_EQ(hasProperty(plugin, port, "http://lv2plug.in/ns/ext/port-props#logarithmic"),
              p.at("log").get<bool>());
    // The unit is looked up for float parameters only; a port of another kind must have none,
    // whatever the descriptor's unit field holds.
    EXPECT_EQ(unitOf(plugin, port), kind == "float" ? units.at(p.at("unit")) : "");

    // The scale points are the choice texts, at their indices.
    std::map<float, std::string> points;
    // Collected in a map by value, so the order in which lilv lists the points does not matter.
    LilvScalePoints* scale = lilv_port_get_scale_points(plugin, port);
    LILV_FOREACH(scale_points, i, scale) {
      const LilvScalePoint* point = lilv_scale_points_get(scale, i);
      points[lilv_node_as_float(lilv_scale_point_get_value(point))] =
          lilv_node_as_string(lilv_scale_point_get_label(point));
    }
    lilv_scale_points_free(scale);
    ASSERT_EQ(points.size(), choices.size());
    for (size_t i = 0; i < choices.size(); ++i) {
      // For an index without a point, operator[] adds an empty label. With two choices and points
      // at 0 and 2, the sizes agree, but points[1] is empty and differs from the second choice.
      EXPECT_EQ(points[static_cast<float>(i)], choices[i]);
    }
  }

  // Audio in L/R, out L/R, then the optional atom input for time positions.
  const char* audio[] = {"in_l", "in_r", "out_l", "out_r"};
  // Relies on the four audio ports having consecutive indices from kInL, in the order of the names
  // above; the first two are inputs, the last two outputs.
  for (uint32_t i = 0; i < 4; ++i) {
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin, kInL + i);
    EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(plugin, port)), audio[i]);
    EXPECT_TRUE(lilv_port_is_a(plugin, port, Bundle::get().uri(LV2_CORE__AudioPort)));
    EXPECT_TRUE(lilv_port_is_a(
        plugin, port, Bundle::get().uri(i < 2 ? LV2_CORE__InputPort : LV2_CORE__OutputPort)));
  }
  const LilvPort* events = lilv_plugin_get_port_by_index(plugin, kEvents);
  EXPECT_TRUE(lilv_port_is_a(plugin, events, Bundle::get().uri(LV2_ATOM__AtomPort)));
  EXPECT_TRUE(lilv_port_supports_event(plugin, events, Bundle::get().uri(LV2_TIME__Position)));
  // Lets a host that sends no time positions leave this port unconnected.
  EXPECT_TRUE(hasProperty(plugin, events, LV2_CORE__connectionOptional));

  // Nothing is required of the host; real-time capable.
  LilvNodes* required = lilv_plugin_get_required_features(plugin);
  EXPECT_EQ(lilv_nodes_size(required), 0u);
  lilv_nodes_free(required);
  EXPECT_TRUE(lilv_plugin_has_feature(plugin, Bundle::get().uri(LV2_CORE__hardRTCapable)));
}

// One value of a plug-in property as lilv reads it (null when it has none or
// several).
LilvNode* onlyValue(const LilvPlugin* plugin, const char* property) {
  LilvNodes* values = lilv_plugin_get_value(plugin, Bundle::get().uri(property));
  LilvNode* value = nullptr;
  if (values != nullptr && lilv_nodes_size(values) == 1) {
    // The first node belongs to the collection freed below, so the caller gets a duplicate, which
    // it must free.
    value = lilv_node_duplicate(lilv_nodes_get_first(values));
  }
  lilv_nodes_free(values);
  return value;
}

// The version is the VST 2.4 version's number read as minor = its
// thousands and hundreds, micro = its tens and ones; the maintainer is the
// vendor; the description is one paragraph.
TEST(Turtle, VersionMaintainerAndDescription) {
  const LilvPlugin* plugin = Bundle::get().plugin();
  ASSERT_NE(plugin, nullptr);
  const nlohmann::json json = descriptor();
  const int version = json.at("version").get<int>();
  ASSERT_GT(version, 0);
  LilvNode* minor = onlyValue(plugin, LV2_CORE__minorVersion);
  LilvNode* micro = onlyValue(plugin, LV2_CORE__microVersion);
  ASSERT_TRUE(minor != nullptr && micro != nullptr);
  ASSERT_TRUE(lilv_node_is_int(minor) && lilv_node_is_int(micro));
  // With version 1402, minor must be 14 and micro 2. A version below 100 would give minor 0, which
  // the check further down rejects.
  EXPECT_EQ(lilv_node_as_int(minor), version / 100);
  EXPECT_EQ(lilv_node_as_int(micro), version % 100);
  // A released version: minor not 0, both even (LV2 marks odd or zero
  // numbers as development versions).
  EXPECT_NE(lilv_node_as_int(minor), 0);
  EXPECT_EQ(lilv_node_as_int(minor) % 2, 0);
  EXPECT_EQ(lilv_node_as_int(micro) % 2, 0);
  lilv_node_free(minor);
  lilv_node_free(micro);

  LilvNode* maintainer = lilv_plugin_get_author_name(plugin);
  ASSERT_NE(maintainer, nullptr);
  EXPECT_EQ(lilv_node_as_string(maintainer), json.at("vendor").get<std::string>());
  lilv_node_free(maintainer);

  LilvNode* comment = onlyValue(plugin, "http://www.w3.org/2000/01/rdf-schema#comment");
  ASSERT_NE(comment, nullptr);
  ASSERT_TRUE(lilv_node_is_string(comment));
  // Copied, since the node that holds the text is freed on the next line.
  const std::string text = lilv_node_as_string(comment);
  lilv_node_free(comment);
  EXPECT_GT(text.size(), 80u);
  EXPECT_EQ(text.find('\n'), std::string::npos) << "one paragraph";
}

// The stereo pairs are the plug-in's main input and output groups, each
// port in its group with its channel's designation.
TEST(Turtle, StereoPortGroups) {
  const LilvPlugin* plugin = Bundle::get().plugin();
  ASSERT_NE(plugin, nullptr);
  const char* pg = "http://lv2plug.in/ns/ext/port-groups#";
  // Nodes from Bundle::uri are not freed by these tests, unlike those made with lilv_new_uri or
  // returned by onlyValue.
  auto uriOf = [pg](const char* name) {
    return Bundle::get().uri((std::string(pg) + name).c_str());
  };
  LilvNode* mainInput = onlyValue(plugin, (std::string(pg) + "mainInput").c_str());
  LilvNode* mainOutput = onlyValue(plugin, (std::string(pg) + "mainOutput").c_str());
  ASSERT_TRUE(mainInput != nullptr && mainOutput != nullptr);
  // Without this, one group serving as both input and output would still satisfy the membership
  // checks on the ports.
  EXPECT_FALSE(lilv_node_equals(mainInput, mainOutput));
  LilvWorld* world = Bundle::get().world();
  const LilvNode* type = Bundle::get().uri("http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
  const LilvNode* symbol = Bundle::get().uri(LV2_CORE__symbol);
  // Only borrows its node: mainInput and mainOutput stay owned by the test, which frees them after
  // the port loop has compared against them.
  struct Group {
    const LilvNode* node;
    const char* kind;
    const char* symbol;
  };
  for (const Group& group :
       {Group{mainInput, "InputGroup", "in"}, Group{mainOutput, "OutputGroup", "out"}}) {
    SCOPED_TRACE(group.symbol);
    EXPECT_TRUE(lilv_world_ask(world, group.node, type, uriOf(group.kind)));
    EXPECT_TRUE(lilv_world_ask(world, group.node, type, uriOf("StereoGroup")));
    LilvNode* sym = lilv_world_get(world, group.node, symbol, nullptr);
    ASSERT_NE(sym, nullptr);
    EXPECT_STREQ(lilv_node_as_string(sym), group.symbol);
    lilv_node_free(sym);
  }
  const LilvNode* groupOf = uriOf("group");
  const LilvNode* designation = Bundle::get().uri(LV2_CORE__designation);
  const uint32_t ports[] = {kInL, kInR, kOutL, kOutR};
  for (uint32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin, ports[i]);
    LilvNodes* groups = lilv_port_get_value(plugin, port, groupOf);
    ASSERT_EQ(lilv_nodes_size(groups), 1u);
    EXPECT_TRUE(lilv_node_equals(lilv_nodes_get_first(groups), i < 2 ? mainInput : mainOutput));
    lilv_nodes_free(groups);
    LilvNodes* channel = lilv_port_get_value(plugin, port, designation);
    ASSERT_EQ(lilv_nodes_size(channel), 1u);
    // Even positions in ports are left and odd ones right: i = 2 is kOutL, which must be in
    // mainOutput and designated left.
    EXPECT_TRUE(
        lilv_node_equals(lilv_nodes_get_first(channel), uriOf(i % 2 == 0 ? "left" : "right")));
    lilv_nodes_free(channel);
  }
  lilv_node_free(mainInput);
  lilv_node_free(mainOutput);
}

// The binding's own control inputs after the atom port: what a host needs
// to find them by their designation and to leave them unconnected.
TEST(Turtle, HostControlPorts) {
  const LilvPlugin* plugin = Bundle::get().plugin();
  ASSERT_NE(plugin, nullptr);
  struct Expected {
    uint32_t index;
    const char* symbol;
    const char* designation;
    float minimum, maximum, defaultValue;
    bool toggled;
    const char* unit;
  };
  // The expected range and default are compared exactly, and an empty unit means that unitOf must
  // find none.
  const Expected ports[] = {
      {kBpm, "bpm", LV2_TIME__beatsPerMinute, 20.0f, 300.0f, 120.0f, false,
       "http://lv2plug.in/ns/extensions/units#bpm"},
      {kEnabled, "enabled", LV2_CORE__enabled, 0.0f, 1.0f, 1.0f, true, ""},
  };
  for (const Expected& e : ports) {
    SCOPED_TRACE(e.symbol);
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin, e.index);
    ASSERT_NE(port, nullptr);
    EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(plugin, port)), e.symbol);
    EXPECT_TRUE(lilv_port_is_a(plugin, port, Bundle::get().uri(LV2_CORE__ControlPort)));
    EXPECT_TRUE(lilv_port_is_a(plugin, port, Bundle::get().uri(LV2_CORE__InputPort)));
    // Compares pointers: the search by designation among the input ports must lead to the very
    // port found by index.
    EXPECT_EQ(lilv_plugin_get_port_by_designation(plugin, Bundle::get().uri(LV2_CORE__InputPort),
                                                  Bundle::get().uri(e.designation)),
              port);
    EXPECT_TRUE(hasProperty(plugin, port, LV2_CORE__connectionOptional));
    EXPECT_EQ(hasProperty(plugin, port, LV2_CORE__toggled), e.toggled);
    LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
    lilv_port_get_range(plugin, port, &def, &min, &max);
    ASSERT_TRUE(def != nullptr && min != nullptr && max != nullptr);
    EXPECT_EQ(lilv_node_as_float(def), e.defaultValue);
    EXPECT_EQ(lilv_node_as_float(min), e.minimum);
    EXPECT_EQ(lilv_node_as_float(max), e.maximum);
    lilv_node_free(def);
    lilv_node_free(min);
    lilv_node_free(max);
    EXPECT_EQ(unitOf(plugin, port), e.unit);
  }
}

// Every control port says what it does (the host's tooltip); Tweak and
// Tweez say it for every model, one line each, in the model list's order.
TEST(Turtle, ControlPortsDescribeThemselves) {
  const nlohmann::json json = descriptor();
  const LilvPlugin* plugin = Bundle::get().plugin();
  // Parameter 0 is the model choice; its texts set the number and order of the lines expected for
  // Tweak and Tweez.
  const auto& models = json.at("params").at(0).at("choices");
  LilvNode* comment = lilv_new_uri(Bundle::get().world(), "http://www.w3.org/2000/01/rdf-schema#comment");
  for (const auto& p : json.at("params")) {
    const std::string id = p.at("id").get<std::string>();
    SCOPED_TRACE(id);
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p.at("index").get<uint32_t>());
    LilvNodes* values = lilv_port_get_value(plugin, port, comment);
    ASSERT_EQ(lilv_nodes_size(values), 1u);
    const std::string text = lilv_node_as_string(lilv_nodes_get_first(values));
    lilv_nodes_free(values);
    std::vector<std::string> lines;
    // The condition is <= so that an empty text still yields one empty line, which keeps lines[0]
    // valid, and a trailing newline yields an empty last line that the counts below catch. For
    // "ab\ncd", at goes 0, 3, 6 and the lines are "ab" and "cd".
    for (size_t at = 0; at <= text.size();) {
      const size_t end = std::min(text.find('\n', at), text.size());
      lines.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    EXPECT_GT(lines[0].size(), 10u);
    if (id != "tweak" && id != "tweez") {
      EXPECT_EQ(lines.size(), 1u);
      continue;
    }
    // One general line comes first, so model m is described in lines[m + 1].
    ASSERT_EQ(lines.size(), models.size() + 1);
    for (size_t m = 0; m < models.size(); ++m) {
      const std::string lead = models[m].get<std::string>() + ": ";
      // rfind with position 0 can match only at the start, which makes this a prefix test.
      EXPECT_EQ(lines[m + 1].rfind(lead, 0), 0u) << lines[m + 1];
      EXPECT_GT(lines[m + 1].size(), lead.size() + 10) << lines[m + 1];
    }
  }
  lilv_node_free(comment);
}

TEST(Turtle, PresetsAreTheDescriptorsPrograms) {
  const nlohmann::json json = descriptor();
  const nlohmann::json& programs = json.at("programs");
  const auto& presets = Bundle::get().presets();
  ASSERT_EQ(presets.size(), programs.size());
  ASSERT_EQ(programs.size(), 16u);
  for (const nlohmann::json& program : programs) {
    const std::string name = program.at("name");
    SCOPED_TRACE(name);
    const Bundle::Preset* found = nullptr;
    // Presets are matched by label, so their order in the bundle is free; if a label occurs twice,
    // the last one is compared.
    for (const auto& p : presets) {
      if (p.label == name) found = &p;
    }
    ASSERT_NE(found, nullptr);
    const std::vector<float> values = program.at("values");
    // Program values are in port order, one for each control, so values[k] is checked against port
    // k below.
    ASSERT_EQ(values.size(), kNumControls);
    for (uint32_t k = 0; k < kNumControls; ++k) {
      EXPECT_EQ(found->values[k], values[k]) << "port " << k;
    }
  }
}

}  // namespace
