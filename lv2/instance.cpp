// The descriptor's callbacks outside the block: making and releasing an
// instance, connecting ports, activation. Each recovers the instance from
// the handle and checks it and every index before use; no exception leaves.
#include "lv2/instance.h"

#include <cmath>
#include <limits>
#include <new>

#include "lv2/binding.h"

namespace kiv::lv2 {

namespace {

constexpr uint32_t kUnappliedBits = 0x7FC00001u;  // a NaN no float port value is compared equal to

Instance* instanceOf(LV2_Handle handle) { return static_cast<Instance*>(handle); }

// Prepares the object for the rate it was made with. prepare() is the only
// step that allocates; it runs here and in activate, never in run unless an
// earlier block failed. [host thread]
void prepareOnce(Plugin& plugin) {
  if (!plugin.prepared) {
    plugin.prepare(plugin.sampleRate, plugin.maxBlockSize);
    plugin.prepared = true;
  }
}

}  // namespace

// [host thread] Null when the record is not one of ours, the object cannot
// be made or prepared, or memory runs out; nothing made is kept then.
LV2_Handle instantiate(const LV2_Descriptor* descriptor, double sampleRate,
                       const char* /*bundlePath*/, const LV2_Feature* const* features) {
  if (descriptor == nullptr) {
    return nullptr;
  }
  const auto* binding = reinterpret_cast<const Binding*>(descriptor);
  if (binding->make == nullptr) {
    return nullptr;
  }
  try {
    auto instance = std::make_unique<Instance>();
    // A constructor that throws has its memory released by the
    // new-expression inside `make`.
    instance->plugin.reset(binding->make());
    if (instance->plugin == nullptr) {
      return nullptr;
    }
    Plugin& plugin = *instance->plugin;
    // The engine holds any rate to its own limits (an odd, zero or NaN rate
    // included); the object keeps what the host said.
    plugin.sampleRate = sampleRate;
    instance->layout = portLayout(plugin);
    instance->controls.assign(instance->layout.numControls, nullptr);
    instance->inputs.assign(instance->layout.numInputs, nullptr);
    instance->outputs.assign(instance->layout.numOutputs, nullptr);
    instance->appliedBits.assign(instance->layout.numControls, kUnappliedBits);
    mapUrids(instance->urids, features);
    prepareTrails(*instance);
    prepareOnce(plugin);
    return instance.release();
  } catch (...) {
    return nullptr;
  }
}

// [audio thread] Stores the pointer only; a null pointer disconnects the
// port. An index past the list is ignored. Some hosts connect only after
// activate, and some never connect the atom port or an audio port at all.
void connectPort(LV2_Handle handle, uint32_t port, void* data) {
  Instance* instance = instanceOf(handle);
  if (instance == nullptr) {
    return;
  }
  const PortLayout& layout = instance->layout;
  if (port < layout.numControls) {
    instance->controls[port] = static_cast<const float*>(data);
  } else if (port >= layout.firstInput && port < layout.firstInput + layout.numInputs) {
    instance->inputs[port - layout.firstInput] = static_cast<float*>(data);
  } else if (port >= layout.firstOutput && port < layout.firstOutput + layout.numOutputs) {
    instance->outputs[port - layout.firstOutput] = static_cast<float*>(data);
  } else if (port == layout.eventsPort) {
    instance->events = static_cast<const LV2_Atom_Sequence*>(data);
  } else if (port == layout.tempoPort) {
    instance->tempoPort = static_cast<const float*>(data);
  } else if (port == layout.enabledPort) {
    instance->trails.port = static_cast<const float*>(data);
  }
}

// [host thread] A clean restart of the echo, as resume is for the VST 2.4
// binding: the delay memory is cleared before the next block (the block
// driver takes the pending reset). The parameter values and the host's last
// tempo stay. Activate may come before any port is connected.
void activate(LV2_Handle handle) {
  Instance* instance = instanceOf(handle);
  if (instance == nullptr) {
    return;
  }
  try {
    prepareOnce(*instance->plugin);
  } catch (...) {
    // The first block prepares again.
    instance->plugin->prepared = false;
  }
  instance->plugin->resetPending.store(true, std::memory_order_release);
  // The echo starts from silence: no trails to fade, the first block starts
  // enabled or bypassed as the port says.
  instance->trails.snap = true;
}

// [host thread] Nothing to stop: the next activate restarts the echo.
void deactivate(LV2_Handle /*handle*/) {}

// [host thread]
void cleanup(LV2_Handle handle) { delete instanceOf(handle); }

// [any thread] No extension interface is offered.
const void* extensionData(const char* /*uri*/) { return nullptr; }

// [audio thread] Control values, time positions, the tempo and the enabled
// port are taken at the start of every call, a call without frames
// included; only a call with frames renders (and carries out a pending
// restart).
void run(LV2_Handle handle, uint32_t frames) {
  Instance* instance = instanceOf(handle);
  if (instance == nullptr) {
    return;
  }
  readEvents(*instance);
  applyTempoPort(*instance);
  const bool trails = trailsEngaged(*instance);
  if (frames == 0 || frames > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
    applyControls(*instance);
    return;
  }
  if (trails) {
    runTrails(*instance, static_cast<int32_t>(frames));
  } else {
    runBlock(*instance, static_cast<int32_t>(frames));
  }
}

}  // namespace kiv::lv2
