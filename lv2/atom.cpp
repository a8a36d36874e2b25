// The atom input: time positions from the host's sequence.
//
// The reader trusts no size. The sequence's own size bounds the events; an
// event, an object or a property whose size runs past the end of what
// contains it ends the reading there, so nothing is read past the bytes the
// host said it wrote. Headers are copied out byte-wise, so a misaligned
// buffer is read correctly too. Events of other types and objects other than
// time:Position are skipped. Hosts send a position only when something
// changes, and any subset of its keys: each value holds until a later
// position carries the same key. A sequence is not trusted to be sorted
// either: a key's value comes from the latest event in time that carries it
// (of two at the same time, the later in the buffer).
#include <lv2/atom/atom.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "lv2/instance.h"

namespace kiv::lv2 {

namespace {

// Atom bodies are padded to 8 bytes.
uint64_t padded(uint64_t size) { return (size + 7u) & ~uint64_t{7}; }

template <typename T>
T readAt(const uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// A number atom's value as a double; false for any other type or a size that
// does not hold the number.
bool numberOf(const Urids& u, const LV2_Atom& atom, const uint8_t* body, double& value) {
  if (atom.type == u.floatType && atom.size >= sizeof(float)) {
    value = readAt<float>(body);
  } else if (atom.type == u.doubleType && atom.size >= sizeof(double)) {
    value = readAt<double>(body);
  } else if (atom.type == u.intType && atom.size >= sizeof(int32_t)) {
    value = readAt<int32_t>(body);
  } else if (atom.type == u.longType && atom.size >= sizeof(int64_t)) {
    value = static_cast<double>(readAt<int64_t>(body));
  } else {
    return false;
  }
  return std::isfinite(value);
}

// The time of the latest event that set each key, in this block.
struct KeyTimes {
  int64_t tempo = std::numeric_limits<int64_t>::min();
  int64_t speed = std::numeric_limits<int64_t>::min();
  int64_t beatsPerBar = std::numeric_limits<int64_t>::min();
  int64_t beatUnit = std::numeric_limits<int64_t>::min();
};

bool takes(int64_t& keyTime, int64_t time) {
  if (time < keyTime) {
    return false;  // a later event in time has set this key already
  }
  keyTime = time;
  return true;
}

void applyProperty(const Urids& u, uint32_t key, double value, int64_t time, KeyTimes& times,
                   Transport& transport) {
  if (key == u.beatsPerMinute) {
    // A tempo of 0 or below is no tempo; the engine holds the rest to its
    // own range.
    if (value > 0.0 && takes(times.tempo, time)) {
      transport.tempo = value;
      transport.tempoKnown = true;
    }
  } else if (key == u.speed) {
    if (takes(times.speed, time)) {
      transport.playing = value != 0.0;
    }
  } else if (key == u.beatsPerBar) {
    if (value >= 1.0 && value <= 256.0 && takes(times.beatsPerBar, time)) {
      transport.timeSigNumerator = static_cast<int32_t>(std::lround(value));
    }
  } else if (key == u.beatUnit) {
    if (value >= 1.0 && value <= 256.0 && takes(times.beatUnit, time)) {
      transport.timeSigDenominator = static_cast<int32_t>(std::lround(value));
    }
  }
}

// The properties of one object whose body (id, otype, properties) is
// `size` bytes at `body`.
void readObject(const Urids& u, const uint8_t* body, uint64_t size, int64_t time, KeyTimes& times,
                Transport& transport) {
  if (size < sizeof(LV2_Atom_Object_Body)) {
    return;
  }
  const auto header = readAt<LV2_Atom_Object_Body>(body);
  if (header.otype != u.position) {
    return;
  }
  transport.any = true;
  uint64_t offset = sizeof(LV2_Atom_Object_Body);
  while (offset + sizeof(LV2_Atom_Property_Body) <= size) {
    const auto property = readAt<LV2_Atom_Property_Body>(body + offset);
    const uint64_t valueStart = offset + sizeof(LV2_Atom_Property_Body);
    if (property.value.size > size - valueStart) {
      return;  // runs past the object
    }
    double value = 0.0;
    if (numberOf(u, property.value, body + valueStart, value)) {
      applyProperty(u, property.key, value, time, times, transport);
    }
    offset = valueStart + padded(property.value.size);
  }
}

}  // namespace

// [host thread] urid:map may be missing (some tools offer no features at
// all); the plug-in then works without the atom port.
void mapUrids(Urids& urids, const LV2_Feature* const* features) {
  const LV2_URID_Map* map = nullptr;
  for (const LV2_Feature* const* f = features; f != nullptr && *f != nullptr; ++f) {
    if ((*f)->URI != nullptr && std::strcmp((*f)->URI, LV2_URID__map) == 0) {
      map = static_cast<const LV2_URID_Map*>((*f)->data);
    }
  }
  if (map == nullptr || map->map == nullptr) {
    urids = Urids();
    return;
  }
  auto id = [map](const char* uri) { return map->map(map->handle, uri); };
  urids.object = id(LV2_ATOM__Object);
  urids.blank = id(LV2_ATOM__Blank);
  urids.floatType = id(LV2_ATOM__Float);
  urids.doubleType = id(LV2_ATOM__Double);
  urids.intType = id(LV2_ATOM__Int);
  urids.longType = id(LV2_ATOM__Long);
  urids.position = id(LV2_TIME__Position);
  urids.beatsPerMinute = id(LV2_TIME__beatsPerMinute);
  urids.speed = id(LV2_TIME__speed);
  urids.beatsPerBar = id(LV2_TIME__beatsPerBar);
  urids.beatUnit = id(LV2_TIME__beatUnit);
  urids.sequence = id(LV2_ATOM__Sequence);  // last: a non-zero value says all are mapped
}

// [audio thread] Event times are read as frames, the unit hosts use for an
// input sequence; nothing here depends on more than their order.
void readEvents(Instance& instance) {
  const Urids& u = instance.urids;
  const LV2_Atom_Sequence* sequence = instance.events;
  if (sequence == nullptr || !u.mapped()) {
    return;
  }
  const auto* base = reinterpret_cast<const uint8_t*>(sequence);
  const auto atom = readAt<LV2_Atom>(base);
  // A host that has nothing to send may leave an empty chunk or a bare
  // header there.
  if (atom.type != u.sequence || atom.size < sizeof(LV2_Atom_Sequence_Body)) {
    return;
  }
  const uint8_t* body = base + sizeof(LV2_Atom);
  const uint64_t size = atom.size;
  KeyTimes times;
  uint64_t offset = sizeof(LV2_Atom_Sequence_Body);
  while (offset + sizeof(LV2_Atom_Event) <= size) {
    const auto event = readAt<LV2_Atom_Event>(body + offset);
    const uint64_t payload = offset + sizeof(LV2_Atom_Event);
    if (event.body.size > size - payload) {
      return;  // runs past the sequence
    }
    if (event.body.type == u.object || event.body.type == u.blank) {
      readObject(u, body + payload, event.body.size, event.time.frames, times, instance.transport);
    }
    offset = payload + padded(event.body.size);
  }
}

}  // namespace kiv::lv2
