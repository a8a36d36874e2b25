// The Turtle writer. Every number goes through the framework's locale-free
// number texts; every text through one escaping function.
#include "lv2/turtle.h"

#include <algorithm>
#include <cctype>

#include "framework/numtext.h"
#include "lv2/ports.h"

namespace kiv::lv2 {

namespace {

const char kPrefixes[] =
    "@prefix atom:   <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix doap:   <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf:   <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2:    <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix pg:     <http://lv2plug.in/ns/ext/port-groups#> .\n"
    "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
    "@prefix pset:   <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdf:    <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs:   <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix rsz:    <http://lv2plug.in/ns/ext/resize-port#> .\n"
    "@prefix time:   <http://lv2plug.in/ns/ext/time#> .\n"
    "@prefix units:  <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid:   <http://lv2plug.in/ns/ext/urid#> .\n"
    "\n";

constexpr char kHexDigits[] = "0123456789ABCDEF";

// A Turtle string literal: quotes, backslashes and control bytes escaped,
// every other byte as it is (UTF-8 stays UTF-8).
void appendString(std::string& out, const std::string& text) {
  out.push_back('"');
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(ch);
    } else if (c < 0x20 || c == 0x7F) {
      out.append("\\u00");
      out.push_back(kHexDigits[c >> 4]);
      out.push_back(kHexDigits[c & 0xF]);
    } else {
      out.push_back(ch);
    }
  }
  out.push_back('"');
}

// A decimal literal with the float's exact value ("%.9g" keeps every bit),
// always with a point or an exponent, so that Turtle reads a number with a
// fraction rather than an integer.
void appendNumber(std::string& out, float value) {
  const size_t start = out.size();
  numtext::appendGeneral9(out, value);
  if (out.find_first_of(".eE", start) == std::string::npos) {
    out.append(".0");
  }
}

void appendInteger(std::string& out, uint32_t value) { numtext::appendUnsigned(out, value); }

void appendIri(std::string& out, const std::string& iri) {
  out.push_back('<');
  out.append(iri);
  out.push_back('>');
}

// The unit of a parameter as LV2 names it; null for a unit LV2 has no name
// for (the port then says its symbol in a unit of its own).
const char* knownUnit(const std::string& unit) {
  if (unit == "ms") return "units:ms";
  if (unit == "s") return "units:s";
  if (unit == "%") return "units:pc";
  if (unit == "dB") return "units:db";
  if (unit == "Hz") return "units:hz";
  if (unit == "st") return "units:semitone12TET";
  return nullptr;
}

// A two-way choice reading "Off", "On" is a switch.
bool isToggle(const ParamSpec& spec) {
  if (spec.kind == ParamKind::Bool) return true;
  return spec.kind == ParamKind::Choice && spec.choices.size() == 2 && spec.choices[0] == "Off" &&
         spec.choices[1] == "On";
}

void appendControlPort(std::string& out, uint32_t index, const ParamSpec& spec) {
  out.append("    a lv2:InputPort , lv2:ControlPort ;\n    lv2:index ");
  appendInteger(out, index);
  out.append(" ;\n    lv2:symbol ");
  appendString(out, spec.id);
  out.append(" ;\n    lv2:name ");
  appendString(out, spec.name);
  out.append(" ;\n    lv2:default ");
  appendNumber(out, spec.defaultValue);
  out.append(" ;\n    lv2:minimum ");
  appendNumber(out, spec.min);
  out.append(" ;\n    lv2:maximum ");
  appendNumber(out, spec.max);
  out.append(" ;\n");

  std::string properties;
  auto addProperty = [&properties](const char* property) {
    if (!properties.empty()) properties.append(" , ");
    properties.append(property);
  };
  if (isToggle(spec)) {
    addProperty("lv2:toggled");
    addProperty("lv2:integer");
  } else if (spec.kind == ParamKind::Choice) {
    addProperty("lv2:integer");
    addProperty("lv2:enumeration");
  } else if (spec.kind == ParamKind::Int) {
    addProperty("lv2:integer");
  }
  if (spec.kind == ParamKind::Float && spec.logScale && spec.min > 0.0f && spec.max > 0.0f) {
    addProperty("pprops:logarithmic");
  }
  if (!spec.automatable) {
    addProperty("pprops:notAutomatic");
  }
  if (!properties.empty()) {
    out.append("    lv2:portProperty ").append(properties).append(" ;\n");
  }

  if (spec.kind == ParamKind::Choice) {
    for (size_t i = 0; i < spec.choices.size(); ++i) {
      out.append(i == 0 ? "    lv2:scalePoint [ rdfs:label " : " ,\n      [ rdfs:label ");
      appendString(out, spec.choices[i]);
      out.append(" ; rdf:value ");
      appendNumber(out, static_cast<float>(i));
      out.append(" ]");
    }
    if (!spec.choices.empty()) out.append(" ;\n");
  }

  if (!spec.unit.empty() && spec.kind == ParamKind::Float) {
    if (const char* unit = knownUnit(spec.unit)) {
      out.append("    units:unit ").append(unit).append(" ;\n");
    } else {
      out.append("    units:unit [ a units:Unit ; rdfs:label ");
      appendString(out, spec.unit);
      out.append(" ; units:symbol ");
      appendString(out, spec.unit);
      out.append(" ; units:render ");
      appendString(out, "%f " + spec.unit);
      out.append(" ] ;\n");
    }
  }
}

// What the control does, for the host's tooltip: the parameter's
// description and its per-choice notes (framework/plugin.h), nothing when
// it has neither.
void appendControlComment(std::string& out, const std::vector<ParamSpec>& params, int32_t index) {
  const std::string comment = describeParam(params, index);
  if (comment.empty()) return;
  out.append("    rdfs:comment ");
  appendString(out, comment);
  out.append(" ;\n");
}

// A stereo pair of audio ports is one port group each way. Hosts that wrap
// a plug-in as one stream in and one stream out need the groups to see a
// filter at all (GStreamer's lv2 element takes every loose audio port as a
// stream of its own, and an effect with two input streams is none it can
// offer), and the designations tell them which channel is which.
bool isStereo(uint32_t count) { return count == 2; }

std::string groupUri(const std::string& uri, bool output) {
  return uri + (output ? "#out" : "#in");
}

// "in_l"/"In L" and "in_r"/"In R" for a stereo pair, in its group, else
// numbered from 1. `group` is the group's URI (empty: none).
void appendAudioPort(std::string& out, uint32_t index, bool output, uint32_t channel,
                     uint32_t count, const std::string& group) {
  std::string symbol = output ? "out_" : "in_";
  std::string name = output ? "Out " : "In ";
  if (count == 2) {
    symbol.push_back(channel == 0 ? 'l' : 'r');
    name.push_back(channel == 0 ? 'L' : 'R');
  } else {
    numtext::appendUnsigned(symbol, channel + 1);
    numtext::appendUnsigned(name, channel + 1);
  }
  out.append(output ? "    a lv2:OutputPort , lv2:AudioPort ;\n"
                    : "    a lv2:InputPort , lv2:AudioPort ;\n");
  out.append("    lv2:index ");
  appendInteger(out, index);
  out.append(" ;\n    lv2:symbol ");
  appendString(out, symbol);
  out.append(" ;\n    lv2:name ");
  appendString(out, name);
  out.append(" ;\n");
  if (!group.empty()) {
    out.append("    pg:group ");
    appendIri(out, group);
    out.append(channel == 0 ? " ;\n    lv2:designation pg:left ;\n"
                            : " ;\n    lv2:designation pg:right ;\n");
  }
}

// The groups the stereo audio ports belong to, as resources of their own
// after the plug-in.
void appendPortGroups(std::string& out, const std::string& uri, const PortLayout& layout) {
  if (isStereo(layout.numInputs)) {
    out.push_back('\n');
    appendIri(out, groupUri(uri, false));
    out.append(
        "\n  a pg:InputGroup , pg:StereoGroup ;\n  lv2:symbol \"in\" ;\n"
        "  rdfs:label \"Input\" .\n");
  }
  if (isStereo(layout.numOutputs)) {
    out.push_back('\n');
    appendIri(out, groupUri(uri, true));
    out.append(
        "\n  a pg:OutputGroup , pg:StereoGroup ;\n  lv2:symbol \"out\" ;\n"
        "  rdfs:label \"Output\" .\n");
  }
}

// What a host shows of the plug-in and needs to tell two installed copies
// apart: its version (in the manifest too, which hosts read before the
// plug-in's file when they choose among bundles), its description, and its
// main groups. Written into the plug-in's statement, each line ending " ;".
void appendVersion(std::string& out, const Plugin& plugin) {
  const Lv2Version version = lv2VersionOf(plugin);
  out.append("  lv2:minorVersion ");
  appendInteger(out, version.minor);
  out.append(" ;\n  lv2:microVersion ");
  appendInteger(out, version.micro);
  out.append(" ;\n");
}

void appendPluginFacts(std::string& out, const Plugin& plugin, const std::string& uri,
                       const std::string& comment, const PortLayout& layout) {
  appendVersion(out, plugin);
  if (!comment.empty()) {
    out.append("  rdfs:comment ");
    appendString(out, comment);
    out.append(" ;\n");
  }
  if (isStereo(layout.numInputs)) {
    out.append("  pg:mainInput ");
    appendIri(out, groupUri(uri, false));
    out.append(" ;\n");
  }
  if (isStereo(layout.numOutputs)) {
    out.append("  pg:mainOutput ");
    appendIri(out, groupUri(uri, true));
    out.append(" ;\n");
  }
}

// Optional for the host: a host or tool without atom support leaves it
// unconnected, and the tempo stays the fallback one.
void appendEventsPort(std::string& out, uint32_t index) {
  out.append(
      "    a lv2:InputPort , atom:AtomPort ;\n"
      "    atom:bufferType atom:Sequence ;\n"
      "    atom:supports time:Position ;\n"
      "    lv2:designation lv2:control ;\n"
      "    lv2:portProperty lv2:connectionOptional ;\n"
      "    rsz:minimumSize ");
  appendInteger(out, kEventsMinimumSize);
  out.append(" ;\n    lv2:index ");
  appendInteger(out, index);
  out.append(" ;\n    lv2:symbol \"control\" ;\n    lv2:name \"Control\" ;\n");
}

// The binding's own control inputs, after the atom port. A host that
// predates them may leave them unconnected: the tempo is then the fallback
// one and the plug-in is enabled. The enabled port is the designated bypass
// that pedalboard hosts and Ardour switch instead of cutting the plug-in
// out; switched off, the echoes ring out (trails.cpp).
void appendTempoPort(std::string& out, uint32_t index) {
  out.append(
      "    a lv2:InputPort , lv2:ControlPort ;\n"
      "    lv2:designation time:beatsPerMinute ;\n"
      "    lv2:portProperty lv2:connectionOptional ;\n"
      "    lv2:index ");
  appendInteger(out, index);
  out.append(" ;\n    lv2:symbol \"bpm\" ;\n    lv2:name \"Tempo\" ;\n    lv2:default ");
  appendNumber(out, kTempoDefault);
  out.append(" ;\n    lv2:minimum ");
  appendNumber(out, kTempoMinimum);
  out.append(" ;\n    lv2:maximum ");
  appendNumber(out, kTempoMaximum);
  out.append(" ;\n    units:unit units:bpm ;\n");
}

void appendEnabledPort(std::string& out, uint32_t index) {
  out.append(
      "    a lv2:InputPort , lv2:ControlPort ;\n"
      "    lv2:designation lv2:enabled ;\n"
      "    lv2:portProperty lv2:connectionOptional , lv2:toggled , lv2:integer ;\n"
      "    lv2:index ");
  appendInteger(out, index);
  out.append(" ;\n    lv2:symbol \"enabled\" ;\n    lv2:name \"Enabled\" ;\n    lv2:default ");
  appendNumber(out, 1.0f);
  out.append(" ;\n    lv2:minimum ");
  appendNumber(out, 0.0f);
  out.append(" ;\n    lv2:maximum ");
  appendNumber(out, 1.0f);
  out.append(" ;\n");
}

std::string slugOf(const std::string& name) {
  std::string slug;
  bool gap = false;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) != 0 && c < 0x80) {
      if (gap && !slug.empty()) slug.push_back('-');
      slug.push_back(static_cast<char>(std::tolower(c)));
      gap = false;
    } else {
      gap = true;
    }
  }
  return slug.empty() ? "preset" : slug;
}

std::string moduleStem(const std::string& binary) {
  const size_t dot = binary.rfind('.');
  return dot == std::string::npos || dot == 0 ? binary : binary.substr(0, dot);
}

}  // namespace

std::string presetUri(const Plugin& plugin, const std::string& uri, size_t index) {
  const std::string slug = slugOf(plugin.programs[index].name);
  size_t same = 0;
  for (size_t i = 0; i < index; ++i) {
    if (slugOf(plugin.programs[i].name) == slug) ++same;
  }
  std::string text = uri + ":preset:" + slug;
  if (same > 0) {
    text.push_back('-');
    numtext::appendUnsigned(text, static_cast<uint32_t>(same + 1));
  }
  return text;
}

Lv2Version lv2VersionOf(const Plugin& plugin) {
  const uint32_t number = plugin.version > 0 ? static_cast<uint32_t>(plugin.version) : 0;
  return Lv2Version{number / 100, number % 100};
}

BundleText writeBundle(const Plugin& plugin, const std::string& uri, const std::string& binary,
                       const std::string& comment) {
  BundleText text;
  text.pluginFile = moduleStem(binary) + ".ttl";
  const PortLayout layout = portLayout(plugin);

  // The manifest: what a host reads at start-up, the plug-in and every
  // preset with the file that describes it.
  std::string& manifest = text.manifest;
  manifest.append(kPrefixes);
  appendIri(manifest, uri);
  manifest.append("\n  a lv2:Plugin ;\n");
  appendVersion(manifest, plugin);
  manifest.append("  lv2:binary ");
  appendIri(manifest, binary);
  manifest.append(" ;\n  rdfs:seeAlso ");
  appendIri(manifest, text.pluginFile);
  manifest.append(" .\n");
  for (size_t p = 0; p < plugin.programs.size(); ++p) {
    manifest.push_back('\n');
    appendIri(manifest, presetUri(plugin, uri, p));
    manifest.append("\n  a pset:Preset ;\n  lv2:appliesTo ");
    appendIri(manifest, uri);
    manifest.append(" ;\n  rdfs:seeAlso <presets.ttl> .\n");
  }

  // The plug-in and its ports.
  std::string& out = text.plugin;
  out.append(kPrefixes);
  appendIri(out, uri);
  out.append("\n  a lv2:Plugin , lv2:DelayPlugin , doap:Project ;\n  doap:name ");
  appendString(out, plugin.name);
  out.append(" ;\n  doap:maintainer [ foaf:name ");
  appendString(out, plugin.vendor);
  out.append(" ] ;\n  lv2:optionalFeature lv2:hardRTCapable , urid:map ;\n");
  appendPluginFacts(out, plugin, uri, comment, layout);
  uint32_t index = 0;
  auto openPort = [&out, &index]() { out.append(index == 0 ? "  lv2:port [\n" : "  ] , [\n"); };
  for (uint32_t k = 0; k < layout.numControls; ++k, ++index) {
    openPort();
    appendControlPort(out, index, plugin.params[k]);
    appendControlComment(out, plugin.params, static_cast<int32_t>(k));
  }
  for (uint32_t c = 0; c < layout.numInputs; ++c, ++index) {
    openPort();
    appendAudioPort(out, index, false, c, layout.numInputs,
                    isStereo(layout.numInputs) ? groupUri(uri, false) : std::string());
  }
  for (uint32_t c = 0; c < layout.numOutputs; ++c, ++index) {
    openPort();
    appendAudioPort(out, index, true, c, layout.numOutputs,
                    isStereo(layout.numOutputs) ? groupUri(uri, true) : std::string());
  }
  openPort();
  appendEventsPort(out, index);
  ++index;
  openPort();
  appendTempoPort(out, index);
  ++index;
  openPort();
  appendEnabledPort(out, index);
  out.append("  ] .\n");
  appendPortGroups(out, uri, layout);

  // One preset per program, with the value of every control port.
  std::string& presets = text.presets;
  presets.append(kPrefixes);
  for (size_t p = 0; p < plugin.programs.size(); ++p) {
    const Program& program = plugin.programs[p];
    if (p != 0) presets.push_back('\n');
    appendIri(presets, presetUri(plugin, uri, p));
    presets.append("\n  a pset:Preset ;\n  lv2:appliesTo ");
    appendIri(presets, uri);
    presets.append(" ;\n  rdfs:label ");
    appendString(presets, program.name);
    const size_t count = std::min<size_t>(layout.numControls, program.values.size());
    for (size_t k = 0; k < count; ++k) {
      presets.append(k == 0 ? " ;\n  lv2:port [\n" : " , [\n");
      presets.append("    lv2:symbol ");
      appendString(presets, plugin.params[k].id);
      presets.append(" ;\n    pset:value ");
      appendNumber(presets, program.values[k]);
      presets.append("\n  ]");
    }
    presets.append(" .\n");
  }
  return text;
}

}  // namespace kiv::lv2
