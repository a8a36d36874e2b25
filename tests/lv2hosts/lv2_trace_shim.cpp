// A pass-through LV2 module for the real-host tests. It sits in a copy of
// the plug-in's bundle under the module's file name, so a host that loads
// the bundle loads this instead; it loads the real module, hands the host
// descriptors whose functions record each call and forward it unchanged,
// and keeps the real instance behind its own handle. Each call becomes one
// line in a log file, so a test can show which calls a host made, in which
// order, on which thread, with which features, port buffers, block sizes,
// control values and time positions.
//
// Built by tests/lv2hosts/run.sh with the system compiler (a test tool, not
// part of any build). Configuration, read once per process:
//   HOSTTRACE_PLUGIN         the real module to wrap
//   HOSTTRACE_LOG            the log file, appended to
//   HOSTTRACE_CONTROL_PORTS  control input port indices, comma-separated:
//                            their values are logged at each run that sees
//                            them change
//   HOSTTRACE_AUDIO_PORTS    audio port indices: each run says which of them
//                            are unconnected and which share a buffer
//   HOSTTRACE_ATOM_PORT      the atom input: each run lists its events
//
// Log line: "<pid> <thread> <seq> <kind> <name> <details>", tab-separated,
// as the VST 2.4 shim writes it. connect_port is logged when a port gets a
// buffer other than the one it had; a host that connects every port again
// before every run shows that as "reconnected=N" on the run.
//
// The shim is a test tool: unlike the plug-in it keeps process-wide state
// and writes to its log on the audio thread.
#include <dlfcn.h>
#include <fcntl.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/hosts/trace_log.h"

namespace {

constexpr int kMaxDescriptors = 8;
constexpr uint32_t kMaxPorts = 64;

struct Shim {
  std::mutex loading;  // the module and the descriptor table
  std::atomic<int> instances{0};
  TraceLog log;
  void* library = nullptr;
  LV2_Descriptor_Function entry = nullptr;
  bool loaded = false;
  const LV2_Descriptor* real[kMaxDescriptors] = {};
  LV2_Descriptor wrapped[kMaxDescriptors] = {};
  std::vector<uint32_t> controls;
  std::vector<uint32_t> audio;
  long atomPort = -1;
};

Shim& shim() {
  static Shim s;
  return s;
}

const char* envOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

std::vector<uint32_t> portList(const char* name) {
  std::vector<uint32_t> out;
  const char* p = envOr(name, "");
  while (*p) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(p, &end, 10);
    if (end == p) break;
    if (v < kMaxPorts) out.push_back(static_cast<uint32_t>(v));
    p = *end == ',' ? end + 1 : end;
  }
  return out;
}

void logLine(long seq, const char* kind, const char* name, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  shim().log.vline(seq, kind, name, fmt, ap);
  va_end(ap);
}

long nextSeq() { return shim().log.nextSeq(); }

// A URI without the common prefixes of the LV2 vocabularies.
std::string shortUri(const char* uri) {
  if (!uri) return "(null)";
  std::string u = uri;
  for (const char* prefix :
       {"http://lv2plug.in/ns/ext/", "http://lv2plug.in/ns/extensions/", "http://lv2plug.in/ns/"}) {
    const size_t n = std::strlen(prefix);
    if (u.compare(0, n, prefix) == 0) return u.substr(n);
  }
  return u;
}

// URIDs of the time and atom vocabulary, from the host's own map.
struct Urids {
  LV2_URID position = 0, bpm = 0, speed = 0, frame = 0, bar = 0, barBeat = 0, beatUnit = 0,
           beatsPerBar = 0, beat = 0;
  LV2_URID atomFloat = 0, atomDouble = 0, atomInt = 0, atomLong = 0, object = 0, blank = 0,
           sequence = 0, framesPerSecond = 0;
};

struct Instance {
  int id = 0;
  const LV2_Descriptor* real = nullptr;
  LV2_Handle handle = nullptr;
  const LV2_URID_Map* map = nullptr;
  const LV2_URID_Unmap* unmap = nullptr;
  Urids urids;
  void* ports[kMaxPorts] = {};
  bool connected[kMaxPorts] = {};
  float lastControl[kMaxPorts] = {};
  bool controlSeen[kMaxPorts] = {};
  long reconnects = 0;
  long runs = 0;
  bool active = false;
};

// A URID as the host's unmap names it, or its number.
std::string uridName(const Instance& inst, LV2_URID urid) {
  const char* uri =
      inst.unmap && inst.unmap->unmap ? inst.unmap->unmap(inst.unmap->handle, urid) : nullptr;
  if (uri) return shortUri(uri);
  char buf[32];
  std::snprintf(buf, sizeof buf, "urid %u", urid);
  return buf;
}

int wrappedIndex(const LV2_Descriptor* d) {
  Shim& s = shim();
  for (int i = 0; i < kMaxDescriptors; ++i)
    if (d == &s.wrapped[i]) return i;
  return -1;
}

LV2_Handle instantiate(const LV2_Descriptor* d, double rate, const char* bundle,
                       const LV2_Feature* const* features) {
  const long seq = nextSeq();
  const int index = wrappedIndex(d);
  if (index < 0 || !shim().real[index]) {
    logLine(seq, "plug", "instantiate", "UNKNOWN DESCRIPTOR (not forwarded)");
    return nullptr;
  }
  auto* inst = new Instance;
  inst->id = ++shim().instances;
  inst->real = shim().real[index];
  std::string list;
  for (const LV2_Feature* const* f = features; f && *f; ++f) {
    if (!list.empty()) list += ",";
    list += shortUri((*f)->URI);
    if (std::strcmp((*f)->URI, LV2_URID__map) == 0)
      inst->map = static_cast<const LV2_URID_Map*>((*f)->data);
    if (std::strcmp((*f)->URI, LV2_URID__unmap) == 0)
      inst->unmap = static_cast<const LV2_URID_Unmap*>((*f)->data);
  }
  if (inst->map && inst->map->map) {
    auto m = [&](const char* uri) { return inst->map->map(inst->map->handle, uri); };
    Urids& u = inst->urids;
    u.position = m(LV2_TIME__Position);
    u.bpm = m(LV2_TIME__beatsPerMinute);
    u.speed = m(LV2_TIME__speed);
    u.frame = m(LV2_TIME__frame);
    u.bar = m(LV2_TIME__bar);
    u.barBeat = m(LV2_TIME__barBeat);
    u.beatUnit = m(LV2_TIME__beatUnit);
    u.beatsPerBar = m(LV2_TIME__beatsPerBar);
    u.beat = m(LV2_TIME__beat);
    u.atomFloat = m(LV2_ATOM__Float);
    u.atomDouble = m(LV2_ATOM__Double);
    u.atomInt = m(LV2_ATOM__Int);
    u.atomLong = m(LV2_ATOM__Long);
    u.object = m(LV2_ATOM__Object);
    u.blank = m(LV2_ATOM__Blank);
    u.sequence = m(LV2_ATOM__Sequence);
    u.framesPerSecond = m(LV2_TIME__framesPerSecond);
  }
  inst->handle = inst->real->instantiate(inst->real, rate, bundle, features);
  logLine(seq, "plug", "instantiate", "#%d rate=%.9g bundle=%s features=[%s] -> %s", inst->id, rate,
          bundle ? bundle : "(null)", list.c_str(), inst->handle ? "handle" : "null");
  if (!inst->handle) {
    delete inst;
    return nullptr;
  }
  return inst;
}

void connectPort(LV2_Handle h, uint32_t port, void* data) {
  auto* inst = static_cast<Instance*>(h);
  if (!inst) {
    logLine(nextSeq(), "plug", "connect_port", "NULL HANDLE (not forwarded)");
    return;
  }
  inst->real->connect_port(inst->handle, port, data);
  if (port < kMaxPorts && inst->connected[port] && inst->ports[port] == data) {
    ++inst->reconnects;
    return;
  }
  if (port < kMaxPorts) {
    inst->ports[port] = data;
    inst->connected[port] = true;
  }
  logLine(nextSeq(), "plug", "connect_port", "#%d port=%u %s%s", inst->id, port,
          data ? "buffer" : "null", port < kMaxPorts ? "" : " (index beyond the shim's table)");
}

void activate(LV2_Handle h) {
  const long seq = nextSeq();
  auto* inst = static_cast<Instance*>(h);
  if (!inst) return;
  if (inst->real->activate) inst->real->activate(inst->handle);
  inst->active = true;
  logLine(seq, "plug", "activate", "#%d%s", inst->id, inst->real->activate ? "" : " (no function)");
}

double atomNumber(const Urids& u, const LV2_Atom* a, bool* ok) {
  *ok = true;
  if (a->type == u.atomFloat && a->size >= sizeof(float))
    return reinterpret_cast<const LV2_Atom_Float*>(a)->body;
  if (a->type == u.atomDouble && a->size >= sizeof(double))
    return reinterpret_cast<const LV2_Atom_Double*>(a)->body;
  if (a->type == u.atomInt && a->size >= sizeof(int32_t))
    return reinterpret_cast<const LV2_Atom_Int*>(a)->body;
  if (a->type == u.atomLong && a->size >= sizeof(int64_t))
    return static_cast<double>(reinterpret_cast<const LV2_Atom_Long*>(a)->body);
  *ok = false;
  return 0.0;
}

// The events of the atom input, as "events=N [@frame Position bpm=... ...]".
std::string describeAtoms(const Instance& inst, const void* port) {
  if (!port) return " atom=null";
  // Without the host's map the buffer's type cannot be told (lv2apply, for
  // one, connects a float there): it is not read.
  if (!inst.map) return " atom=(no urid:map, not read)";
  const auto* seq = static_cast<const LV2_Atom_Sequence*>(port);
  const Urids& u = inst.urids;
  if (seq->atom.type != u.sequence) {
    char buf[64];
    std::snprintf(buf, sizeof buf, " atom=(type %u, not a sequence)", seq->atom.type);
    return buf;
  }
  std::string out;
  int count = 0;
  char buf[128];
  LV2_ATOM_SEQUENCE_FOREACH(seq, ev) {
    ++count;
    if (count > 8) continue;
    std::snprintf(buf, sizeof buf, " [@%lld", static_cast<long long>(ev->time.frames));
    out += buf;
    const LV2_Atom* body = &ev->body;
    if ((body->type == u.object || body->type == u.blank) &&
        body->size >= sizeof(LV2_Atom_Object_Body)) {
      const auto* obj = reinterpret_cast<const LV2_Atom_Object*>(body);
      out += obj->body.otype == u.position ? std::string(" Position")
                                           : " object " + uridName(inst, obj->body.otype);
      LV2_ATOM_OBJECT_FOREACH(obj, prop) {
        const char* key = prop->key == u.bpm               ? "bpm"
                          : prop->key == u.speed           ? "speed"
                          : prop->key == u.frame           ? "frame"
                          : prop->key == u.bar             ? "bar"
                          : prop->key == u.barBeat         ? "barBeat"
                          : prop->key == u.beatUnit        ? "beatUnit"
                          : prop->key == u.beatsPerBar     ? "beatsPerBar"
                          : prop->key == u.beat            ? "beat"
                          : prop->key == u.framesPerSecond ? "framesPerSecond"
                                                           : nullptr;
        const std::string name = key ? std::string(key) : uridName(inst, prop->key);
        bool ok = false;
        const double v = atomNumber(u, &prop->value, &ok);
        if (ok)
          std::snprintf(buf, sizeof buf, " %s=%.9g", name.c_str(), v);
        else
          std::snprintf(buf, sizeof buf, " %s=(%s)", name.c_str(),
                        uridName(inst, prop->value.type).c_str());
        out += buf;
      }
    } else {
      std::snprintf(buf, sizeof buf, " size %u", body->size);
      out += " " + uridName(inst, body->type) + buf;
    }
    out += "]";
  }
  std::snprintf(buf, sizeof buf, " events=%d", count);
  return buf + out;
}

void run(LV2_Handle h, uint32_t frames) {
  const long seq = nextSeq();
  auto* inst = static_cast<Instance*>(h);
  if (!inst) return;
  Shim& s = shim();
  // What the plug-in will see, taken before the call.
  std::string controls;
  char buf[64];
  for (uint32_t p : s.controls) {
    const float* v = static_cast<const float*>(inst->ports[p]);
    if (!v) continue;
    if (inst->controlSeen[p] &&
        (inst->lastControl[p] == *v || (std::isnan(*v) && std::isnan(inst->lastControl[p]))))
      continue;
    inst->controlSeen[p] = true;
    inst->lastControl[p] = *v;
    std::snprintf(buf, sizeof buf, " %u=%.9g", p, static_cast<double>(*v));
    controls += buf;
  }
  // Audio ports that share one buffer, as "shared=9+11": in place when an
  // input shares with an output, and any other pairing a host chooses.
  std::string audio;
  std::string shared;
  for (size_t i = 0; i < s.audio.size(); ++i) {
    const uint32_t p = s.audio[i];
    if (!inst->ports[p]) {
      std::snprintf(buf, sizeof buf, " unconnected=%u", p);
      audio += buf;
      continue;
    }
    for (size_t j = i + 1; j < s.audio.size(); ++j)
      if (inst->ports[p] == inst->ports[s.audio[j]]) {
        std::snprintf(buf, sizeof buf, "%s%u+%u", shared.empty() ? " shared=" : ",", p, s.audio[j]);
        shared += buf;
      }
  }
  const std::string atoms =
      s.atomPort >= 0 ? describeAtoms(*inst, inst->ports[s.atomPort]) : std::string();
  const long reconnects = inst->reconnects;
  inst->reconnects = 0;
  ++inst->runs;
  inst->real->run(inst->handle, frames);
  std::string extra;
  if (reconnects) {
    std::snprintf(buf, sizeof buf, " reconnected=%ld", reconnects);
    extra = buf;
  }
  // A buffer that is not read or not a sequence shows on the run line;
  // events, when there are any, on a line of their own.
  const bool unread = atoms.compare(0, 6, " atom=") == 0;
  logLine(seq, "plug", "run", "#%d frames=%u%s%s%s%s%s%s%s", inst->id, frames,
          inst->active ? "" : " INACTIVE", shared.c_str(), audio.c_str(), extra.c_str(),
          unread ? atoms.c_str() : "", controls.empty() ? "" : " controls", controls.c_str());
  if (!unread && !atoms.empty() && atoms != " events=0")
    logLine(seq, "plug", "run.atoms", "#%d%s", inst->id, atoms.c_str());
}

void deactivate(LV2_Handle h) {
  const long seq = nextSeq();
  auto* inst = static_cast<Instance*>(h);
  if (!inst) return;
  if (inst->real->deactivate) inst->real->deactivate(inst->handle);
  inst->active = false;
  logLine(seq, "plug", "deactivate", "#%d after %ld runs", inst->id, inst->runs);
}

void cleanup(LV2_Handle h) {
  const long seq = nextSeq();
  auto* inst = static_cast<Instance*>(h);
  if (!inst) return;
  inst->real->cleanup(inst->handle);
  logLine(seq, "plug", "cleanup", "#%d after %ld runs%s", inst->id, inst->runs,
          inst->active ? " (still active)" : "");
  delete inst;
}

// State is the one interface whose functions take the instance: the host
// gets ours, which unwraps the handle. Any other interface that the module
// offers is withheld (and logged), since the host would hand the real
// module our handle.
LV2_State_Interface* realState = nullptr;

LV2_State_Status stateSave(LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle sh,
                           uint32_t flags, const LV2_Feature* const* features) {
  const long seq = nextSeq();
  auto* inst = static_cast<Instance*>(h);
  const LV2_State_Status r = realState->save(inst->handle, store, sh, flags, features);
  logLine(seq, "plug", "state.save", "#%d flags=0x%x -> %d", inst->id, flags, r);
  return r;
}

LV2_State_Status stateRestore(LV2_Handle h, LV2_State_Retrieve_Function retrieve,
                              LV2_State_Handle sh, uint32_t flags,
                              const LV2_Feature* const* features) {
  const long seq = nextSeq();
  auto* inst = static_cast<Instance*>(h);
  const LV2_State_Status r = realState->restore(inst->handle, retrieve, sh, flags, features);
  logLine(seq, "plug", "state.restore", "#%d flags=0x%x -> %d", inst->id, flags, r);
  return r;
}

LV2_State_Interface wrappedState = {stateSave, stateRestore};

const void* extensionData(const char* uri) {
  const long seq = nextSeq();
  Shim& s = shim();
  const void* r = nullptr;
  for (int i = 0; i < kMaxDescriptors && !r; ++i)
    if (s.real[i] && s.real[i]->extension_data) r = s.real[i]->extension_data(uri);
  const void* answer = nullptr;
  const char* note = r ? "interface withheld by the shim" : "null";
  if (r && uri && std::strcmp(uri, LV2_STATE__interface) == 0) {
    realState = const_cast<LV2_State_Interface*>(static_cast<const LV2_State_Interface*>(r));
    answer = &wrappedState;
    note = "interface";
  }
  logLine(seq, "plug", "extension_data", "%s -> %s", shortUri(uri).c_str(), note);
  return answer;
}

bool loadTarget() {
  Shim& s = shim();
  if (s.loaded) return s.entry != nullptr;
  s.loaded = true;
  s.log.fd = open(envOr("HOSTTRACE_LOG", "/tmp/lv2trace.log"),
                  O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  s.controls = portList("HOSTTRACE_CONTROL_PORTS");
  s.audio = portList("HOSTTRACE_AUDIO_PORTS");
  const std::vector<uint32_t> atom = portList("HOSTTRACE_ATOM_PORT");
  if (!atom.empty()) s.atomPort = atom[0];
  const char* target = envOr("HOSTTRACE_PLUGIN", "");
  s.library = dlopen(target, RTLD_NOW | RTLD_LOCAL);
  if (!s.library) {
    logLine(nextSeq(), "shim", "load", "cannot open %s: %s", target, dlerror());
    return false;
  }
  s.entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(s.library, "lv2_descriptor"));
  if (!s.entry) logLine(nextSeq(), "shim", "load", "%s has no lv2_descriptor", target);
  return s.entry != nullptr;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const LV2_Descriptor* lv2_descriptor(
    uint32_t index) {
  const long seq = nextSeq();
  Shim& s = shim();
  const LV2_Descriptor* answer = nullptr;
  std::string uri = "null";
  {
    std::lock_guard<std::mutex> g(s.loading);
    const LV2_Descriptor* real = loadTarget() ? s.entry(index) : nullptr;
    if (real && index < kMaxDescriptors) {
      s.real[index] = real;
      LV2_Descriptor& w = s.wrapped[index];
      w.URI = real->URI;
      w.instantiate = instantiate;
      w.connect_port = connectPort;
      w.activate = activate;
      w.run = run;
      w.deactivate = deactivate;
      w.cleanup = cleanup;
      w.extension_data = extensionData;
      answer = &w;
    }
    if (real) uri = real->URI;
  }
  logLine(seq, "plug", "lv2_descriptor", "index=%u -> %s", index, uri.c_str());
  return answer;
}
