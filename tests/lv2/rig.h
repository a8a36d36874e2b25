// The LV2 test host: the bundle loaded through lilv by its path (no folder
// is listed, so a 32-bit guest under qemu-user can load it too), instances
// made and run as LV2 hosts do, and the VST 2.4 library beside it through
// our own host, for output that must be identical bit for bit.
#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/vsthost.h"

namespace lv2test {

constexpr const char* kPluginUri = "urn:karos77:orvel9";
constexpr uint32_t kNumControls = 9;
constexpr uint32_t kInL = 9, kInR = 10, kOutL = 11, kOutR = 12, kEvents = 13;
// The binding's own control inputs, after the atom port.
constexpr uint32_t kBpm = 14, kEnabled = 15;
constexpr uint32_t kNumPorts = 16;
constexpr uint32_t kNumHostControls = kNumPorts - kBpm;
constexpr int32_t kNumModels = 15;

enum Param : uint32_t {
  kModel = 0,
  kSync,
  kDivision,
  kTime,
  kRepeats,
  kTweak,
  kTweez,
  kMix,
  kOutput
};

// A URID map over a list of strings; ids start at 1.
class UridMap {
 public:
  UridMap() {
    map_.handle = this;
    map_.map = &UridMap::mapUri;
    feature_.URI = LV2_URID__map;
    feature_.data = &map_;
  }
  UridMap(const UridMap&) = delete;
  UridMap& operator=(const UridMap&) = delete;
  LV2_URID map(const char* uri) {
    for (size_t i = 0; i < uris_.size(); ++i) {
      if (uris_[i] == uri) return static_cast<LV2_URID>(i + 1);
    }
    uris_.emplace_back(uri);
    return static_cast<LV2_URID>(uris_.size());
  }
  LV2_URID_Map* lv2Map() { return &map_; }
  const LV2_Feature* feature() const { return &feature_; }

 private:
  static LV2_URID mapUri(LV2_URID_Map_Handle handle, const char* uri) {
    return static_cast<UridMap*>(handle)->map(uri);
  }
  std::vector<std::string> uris_;
  LV2_URID_Map map_{};
  LV2_Feature feature_{};
};

// The loaded bundle: one world per test binary.
class Bundle {
 public:
  static Bundle& get() {
    static Bundle bundle;
    return bundle;
  }
  LilvWorld* world() const { return world_; }
  const LilvPlugin* plugin() const { return plugin_; }
  UridMap& urids() { return urids_; }

  // A factory preset as lilv reads it: its label and the value of every
  // control port, by port index (NaN for a port the preset leaves out).
  struct Preset {
    std::string label;
    std::string uri;
    std::vector<float> values;
  };
  const std::vector<Preset>& presets() { return presets_; }
  const LilvNode* uri(const char* text) {
    nodes_.push_back(lilv_new_uri(world_, text));
    return nodes_.back();
  }
  ~Bundle() {
    for (LilvNode* node : nodes_) lilv_node_free(node);
    lilv_world_free(world_);
  }

 private:
  Bundle() {
    world_ = lilv_world_new();
    LilvNode* bundle = lilv_new_file_uri(world_, nullptr, ORVEL9_LV2_BUNDLE "/");
    lilv_world_load_bundle(world_, bundle);
    lilv_node_free(bundle);
    LilvNode* uri = lilv_new_uri(world_, kPluginUri);
    plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri);
    lilv_node_free(uri);
    if (plugin_ != nullptr) loadPresets();
  }

  void loadPresets() {
    LilvNode* presetClass = lilv_new_uri(world_, "http://lv2plug.in/ns/ext/presets#Preset");
    LilvNode* label = lilv_new_uri(world_, "http://www.w3.org/2000/01/rdf-schema#label");
    LilvNodes* related = lilv_plugin_get_related(plugin_, presetClass);
    LILV_FOREACH(nodes, i, related) {
      const LilvNode* node = lilv_nodes_get(related, i);
      lilv_world_load_resource(world_, node);
      Preset preset;
      preset.uri = lilv_node_as_uri(node);
      preset.values.assign(lilv_plugin_get_num_ports(plugin_), NAN);
      LilvNode* text = lilv_world_get(world_, node, label, nullptr);
      if (text != nullptr) preset.label = lilv_node_as_string(text);
      lilv_node_free(text);
      LilvState* state = lilv_state_new_from_world(world_, urids_.lv2Map(), node);
      if (state != nullptr) {
        PresetReader reader{this, &preset};
        lilv_state_emit_port_values(state, &Bundle::portValue, &reader);
        lilv_state_free(state);
      }
      presets_.push_back(preset);
    }
    lilv_nodes_free(related);
    lilv_node_free(label);
    lilv_node_free(presetClass);
  }

  struct PresetReader {
    Bundle* bundle;
    Preset* preset;
  };
  static void portValue(const char* symbol, void* user, const void* value, uint32_t size,
                        uint32_t type) {
    auto* reader = static_cast<PresetReader*>(user);
    Bundle& bundle = *reader->bundle;
    Preset* preset = reader->preset;
    LilvNode* node = lilv_new_string(bundle.world_, symbol);
    const LilvPort* port = lilv_plugin_get_port_by_symbol(bundle.plugin_, node);
    lilv_node_free(node);
    if (port == nullptr || size != sizeof(float) ||
        type != bundle.urids_.map("http://lv2plug.in/ns/ext/atom#Float")) {
      return;
    }
    float v;
    std::memcpy(&v, value, sizeof v);
    preset->values[lilv_port_get_index(bundle.plugin_, port)] = v;
  }
  LilvWorld* world_ = nullptr;
  const LilvPlugin* plugin_ = nullptr;
  UridMap urids_;
  std::vector<LilvNode*> nodes_;
  std::vector<Preset> presets_;
};

// One position object's keys; each is sent only when set.
struct Position {
  double bpm = NAN;
  double speed = NAN;
  double beatsPerBar = NAN;
  double beatUnit = NAN;
};

// An atom sequence written by hand, byte by byte, so that a test can also
// write what a faulty host might: any type, any size field.
class Sequence {
 public:
  explicit Sequence(UridMap& urids) : urids_(urids) { clear(); }
  void clear() {
    bytes_.assign(sizeof(LV2_Atom_Sequence), 0);
    LV2_Atom_Sequence header{};
    header.atom.type = urids_.map(LV2_ATOM__Sequence);
    header.atom.size = sizeof(LV2_Atom_Sequence_Body);
    std::memcpy(bytes_.data(), &header, sizeof header);
  }
  // A time:Position (or another object type) at `frames`.
  void addPosition(int64_t frames, const Position& p, const char* otype = LV2_TIME__Position) {
    std::vector<uint8_t> body;
    LV2_Atom_Object_Body object{0, urids_.map(otype)};
    append(body, &object, sizeof object);
    if (!std::isnan(p.bpm)) addNumber(body, LV2_TIME__beatsPerMinute, p.bpm, LV2_ATOM__Float);
    if (!std::isnan(p.speed)) addNumber(body, LV2_TIME__speed, p.speed, LV2_ATOM__Float);
    if (!std::isnan(p.beatsPerBar)) {
      addNumber(body, LV2_TIME__beatsPerBar, p.beatsPerBar, LV2_ATOM__Float);
    }
    if (!std::isnan(p.beatUnit)) addNumber(body, LV2_TIME__beatUnit, p.beatUnit, LV2_ATOM__Int);
    addEvent(frames, urids_.map(LV2_ATOM__Object), body);
  }
  // A position with one tempo of the given atom type (Float, Double, Int, Long).
  void addTempo(int64_t frames, double bpm, const char* type) {
    std::vector<uint8_t> body;
    LV2_Atom_Object_Body object{0, urids_.map(LV2_TIME__Position)};
    append(body, &object, sizeof object);
    addNumber(body, LV2_TIME__beatsPerMinute, bpm, type);
    addEvent(frames, urids_.map(LV2_ATOM__Object), body);
  }
  // Any event, body as given.
  void addEvent(int64_t frames, LV2_URID type, const std::vector<uint8_t>& body) {
    LV2_Atom_Event event{};
    event.time.frames = frames;
    event.body.type = type;
    event.body.size = static_cast<uint32_t>(body.size());
    append(bytes_, &event, sizeof event);
    append(bytes_, body.data(), body.size());
    bytes_.resize((bytes_.size() + 7) & ~size_t{7}, 0);
    setSize(static_cast<uint32_t>(bytes_.size() - sizeof(LV2_Atom)));
  }
  // The sequence header's size field, as a faulty host may set it.
  void setSize(uint32_t size) { std::memcpy(bytes_.data(), &size, sizeof size); }
  void setType(LV2_URID type) { std::memcpy(bytes_.data() + 4, &type, sizeof type); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::vector<uint8_t>& mutableBytes() { return bytes_; }

 private:
  static void append(std::vector<uint8_t>& out, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + size);
  }
  // One number property; `type` is the atom type's URI.
  void addNumber(std::vector<uint8_t>& body, const char* key, double value, const char* type) {
    LV2_Atom_Property_Body property{};
    property.key = urids_.map(key);
    property.value.type = urids_.map(type);
    uint8_t number[8] = {};
    if (std::strcmp(type, LV2_ATOM__Float) == 0) {
      const auto f = static_cast<float>(value);
      std::memcpy(number, &f, 4);
      property.value.size = 4;
    } else if (std::strcmp(type, LV2_ATOM__Int) == 0) {
      const auto i = static_cast<int32_t>(value);
      std::memcpy(number, &i, 4);
      property.value.size = 4;
    } else if (std::strcmp(type, LV2_ATOM__Long) == 0) {
      const auto l = static_cast<int64_t>(value);
      std::memcpy(number, &l, 8);
      property.value.size = 8;
    } else {
      std::memcpy(number, &value, 8);
      property.value.size = 8;
    }
    append(body, &property, sizeof property);
    append(body, number, property.value.size);
    body.resize((body.size() + 7) & ~size_t{7}, 0);
  }
  UridMap& urids_;
  std::vector<uint8_t> bytes_;
};

// One LV2 instance with its own control values and event buffer. Made and
// activated before any port is connected (as some hosts do); every block
// connects the ports again, with the audio buffers the caller gives.
class Lv2Instance {
 public:
  static constexpr size_t kEventBytes = 4096;

  explicit Lv2Instance(double rate, bool withMap = true) {
    Bundle& bundle = Bundle::get();
    const LV2_Feature* features[] = {bundle.urids().feature(), nullptr};
    instance_ = lilv_plugin_instantiate(bundle.plugin(), rate, withMap ? features : nullptr);
    if (instance_ == nullptr) return;
    lilv_instance_activate(instance_);
    for (uint32_t k = 0; k < kNumControls; ++k) {
      controls_[k] = defaultOf(k);
    }
    events_.assign(kEventBytes / 8, 0);
    clearEvents();
  }
  ~Lv2Instance() {
    if (instance_ != nullptr) {
      lilv_instance_deactivate(instance_);
      lilv_instance_free(instance_);
    }
  }
  Lv2Instance(const Lv2Instance&) = delete;
  Lv2Instance& operator=(const Lv2Instance&) = delete;

  bool ok() const { return instance_ != nullptr; }
  LilvInstance* raw() const { return instance_; }
  float& control(uint32_t k) { return controls_[k]; }

  // The next block's events; the buffer is emptied after each block, as
  // hosts do.
  void setEvents(const Sequence& sequence) {
    std::memcpy(events_.data(), sequence.bytes().data(),
                std::min(sequence.bytes().size(), kEventBytes));
  }
  void clearEvents() {
    Sequence empty(Bundle::get().urids());
    setEvents(empty);
  }
  // Whether run() connects the event buffer or leaves the port unconnected.
  void connectEvents(bool connected) { eventsConnected_ = connected; }
  // What run() connects to one of the ports after the atom port (null, the
  // start: left unconnected).
  void connectHostControl(uint32_t port, float* value) { hostControls_[port - kBpm] = value; }
  void restart() {
    lilv_instance_deactivate(instance_);
    lilv_instance_activate(instance_);
  }

  // Connects everything (null audio pointers leave those ports unconnected)
  // and runs one block.
  void run(const float* inL, const float* inR, float* outL, float* outR, uint32_t frames,
           bool connectControls = true) {
    if (connectControls) {
      for (uint32_t k = 0; k < kNumControls; ++k) {
        lilv_instance_connect_port(instance_, k, &controls_[k]);
      }
    }
    lilv_instance_connect_port(instance_, kInL, const_cast<float*>(inL));
    lilv_instance_connect_port(instance_, kInR, const_cast<float*>(inR));
    lilv_instance_connect_port(instance_, kOutL, outL);
    lilv_instance_connect_port(instance_, kOutR, outR);
    lilv_instance_connect_port(instance_, kEvents, eventsConnected_ ? events_.data() : nullptr);
    for (uint32_t i = 0; i < kNumHostControls; ++i) {
      lilv_instance_connect_port(instance_, kBpm + i, hostControls_[i]);
    }
    lilv_instance_run(instance_, frames);
    clearEvents();
  }

  static float defaultOf(uint32_t k) {
    const LilvPort* port = lilv_plugin_get_port_by_index(Bundle::get().plugin(), k);
    LilvNode* def = nullptr;
    lilv_port_get_range(Bundle::get().plugin(), port, &def, nullptr, nullptr);
    const float value = def != nullptr ? lilv_node_as_float(def) : 0.0f;
    lilv_node_free(def);
    return value;
  }

 private:
  LilvInstance* instance_ = nullptr;
  float controls_[kNumControls] = {};
  std::vector<uint64_t> events_;  // 8-byte aligned, as LV2 buffers are
  bool eventsConnected_ = true;
  float* hostControls_[kNumHostControls] = {};
};

// The VST 2.4 library through our own host, set with plain values.
class VstReference {
 public:
  explicit VstReference(float rate, bool withTime = true) {
    std::string error;
    library_ = host::Library::open(ORVEL9_PLUGIN_PATH, &error);
    if (library_ == nullptr) return;
    host::HostConfig config;
    config.provideTime = withTime;
    instance_ = host::Instance::create(library_, config, &error);
    scratch_ = host::Instance::create(library_, config, &error);
    if (instance_ == nullptr || scratch_ == nullptr) return;
    instance_->setSampleRate(rate);
    instance_->setBlockSize(512);
    instance_->resume();
  }
  bool ok() const { return instance_ != nullptr && scratch_ != nullptr; }
  host::Instance& instance() { return *instance_; }

  // The normalized value the framework stores for a plain value: asked of
  // a second instance through the set-all-values request, which writes
  // plain values with the same operation the LV2 binding uses.
  float normalizedOf(uint32_t k, float plain) {
    struct {
      int32_t count;
      float values[kNumControls];
    } all = {static_cast<int32_t>(kNumControls), {}};
    for (uint32_t i = 0; i < kNumControls; ++i) all.values[i] = Lv2Instance::defaultOf(i);
    all.values[k] = plain;
    scratch_->dispatch(vst2::effVendorSpecific, 0x4B497673, 2, &all);  // 'KIvs', set all
    return scratch_->getParameter(static_cast<int32_t>(k));
  }
  // A plain value through the VST 2.4 interface; a NaN changes nothing, as
  // for every write of the framework.
  void setPlain(uint32_t k, float plain) {
    if (std::isnan(plain)) return;
    instance_->setParameter(static_cast<int32_t>(k), normalizedOf(k, plain));
  }
  void setTempo(double bpm) { instance_->config().time.tempo = bpm; }
  // Suspend and resume: the echo restarts with the values set so far, as
  // an LV2 instance does at its first block after activate.
  void restart() {
    instance_->suspend();
    instance_->resume();
  }
  void run(const float* inL, const float* inR, float* outL, float* outR, int32_t frames) {
    float* ins[2] = {const_cast<float*>(inL), const_cast<float*>(inR)};
    float* outs[2] = {outL, outR};
    instance_->processReplacing(ins, outs, frames);
  }

 private:
  std::shared_ptr<host::Library> library_;
  std::unique_ptr<host::Instance> instance_;
  std::unique_ptr<host::Instance> scratch_;
};

// A deterministic test signal: noise bursts with silence between, so the
// echoes stand out (32-bit LCG: the same on every build).
inline std::vector<float> testSignal(size_t frames, uint32_t seed) {
  std::vector<float> out(frames, 0.0f);
  uint32_t state = seed;
  for (size_t i = 0; i < frames; ++i) {
    state = state * 1664525u + 1013904223u;
    const float noise = static_cast<float>(state >> 8) * (2.0f / 16777216.0f) - 1.0f;
    out[i] = (i % 6000) < 900 ? 0.5f * noise : 0.0f;
  }
  return out;
}

// Index of the first sample where the two differ bit for bit; -1 if none.
inline long firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return static_cast<long>(i);
  }
  return a.size() == b.size() ? -1 : static_cast<long>(n);
}

}  // namespace lv2test
