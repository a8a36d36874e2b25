// The dispatcher: every host request that is not a parameter write or read
// and not audio. Each case checks its own index and pointer before use; an
// opcode outside the table, a null object, an invalid index or a null buffer
// answers 0 and changes nothing. No exception reaches the host: an
// allocation failure inside a text, a chunk or the descriptor answers 0.
#include <cstdlib>

#include "vst/binding.h"
#include "vst/internal.h"

namespace kiv::vst {

namespace {

// Character limits of the texts handed to the host; the host's buffer holds
// the limit plus the terminating NUL.
constexpr int32_t kEffectNameLimit = 32;
constexpr int32_t kVendorLimit = 64;
constexpr int32_t kParamTextLimit = 31;
constexpr int32_t kProgramNameLimit = 24;

constexpr int32_t kFirstOpcode = vst2::effClose;
constexpr int32_t kLastOpcode = vst2::effGetNumMidiOutputChannels;

bool validParam(const Plugin& plugin, int32_t index) {
  return index >= 0 && index < plugin.numParams();
}

int32_t programCount(const Plugin& plugin) { return static_cast<int32_t>(plugin.programs.size()); }

// effGetProgramName: "Default" for an effect without programs, "" for a
// current program outside the list.
const char* currentProgramName(const Plugin& plugin) {
  if (plugin.programs.empty()) {
    return "Default";
  }
  const int32_t current = plugin.currentProgram;
  if (current < 0 || current >= programCount(plugin)) {
    return "";
  }
  return plugin.programs[static_cast<size_t>(current)].name.c_str();
}

intptr_t programNameIndexed(const Plugin& plugin, int32_t index, void* ptr) {
  if (index < 0) {
    return 0;
  }
  const char* text = nullptr;
  if (plugin.programs.empty()) {
    if (index != 0) {
      return 0;
    }
    text = "Default";
  } else {
    if (index >= programCount(plugin)) {
      return 0;
    }
    text = plugin.programs[static_cast<size_t>(index)].name.c_str();
  }
  if (ptr != nullptr) {
    copyText(static_cast<char*>(ptr), text, kProgramNameLimit);
  }
  return 1;  // a valid index answers 1 even without a buffer
}

intptr_t getChunk(Plugin& plugin, void* ptr) {
  if (ptr == nullptr) {
    return 0;
  }
  const Plugin::ChunkView chunk = plugin.getChunk();
  // The host receives the address of the object's own buffer, valid until
  // the next effGetChunk or effClose.
  *static_cast<const void**>(ptr) = chunk.data;
  return static_cast<intptr_t>(chunk.size);
}

intptr_t setChunk(Plugin& plugin, intptr_t size, void* ptr) {
  // A negative byte count is no size at all; it would read as a huge one.
  if (size < 0) {
    return 0;
  }
  return plugin.setChunk(static_cast<const uint8_t*>(ptr), static_cast<size_t>(size)) ? 1 : 0;
}

intptr_t string2Parameter(Plugin& plugin, int32_t index, const void* ptr) {
  if (!validParam(plugin, index) || ptr == nullptr) {
    return 0;
  }
  float plain = 0.0f;
  if (!plugin.params[static_cast<size_t>(index)].parseValue(static_cast<const char*>(ptr), plain)) {
    return 0;
  }
  plugin.setParamPlain(index, plain);
  return 1;
}

void close(vst2::AEffect* effect, Plugin* plugin) {
  delete plugin;      // the effect's virtual deleting destructor
  std::free(effect);  // the EffectRecord, allocated with calloc; AEffect is its first member
}

intptr_t dispatch(vst2::AEffect* effect, Plugin& plugin, int32_t opcode, int32_t index,
                  intptr_t value, void* ptr, float opt) {
  switch (opcode) {
    case vst2::effClose:
      close(effect, &plugin);
      return 0;
    case vst2::effSetProgram:
      plugin.selectProgram(static_cast<int32_t>(value));
      return 0;
    case vst2::effGetProgram:
      return plugin.currentProgram;
    case vst2::effGetProgramName:
      if (ptr != nullptr) {
        copyText(static_cast<char*>(ptr), currentProgramName(plugin), kProgramNameLimit);
      }
      return 0;
    case vst2::effGetParamLabel:
      if (validParam(plugin, index) && ptr != nullptr) {
        copyText(static_cast<char*>(ptr), plugin.params[static_cast<size_t>(index)].unit.c_str(),
                 kParamTextLimit);
      }
      return 0;
    case vst2::effGetParamDisplay:
      if (validParam(plugin, index) && ptr != nullptr) {
        const std::string text = plugin.paramDisplayText(index);
        copyText(static_cast<char*>(ptr), text.c_str(), kParamTextLimit);
      }
      return 0;
    case vst2::effGetParamName:
      if (validParam(plugin, index) && ptr != nullptr) {
        copyText(static_cast<char*>(ptr), plugin.params[static_cast<size_t>(index)].name.c_str(),
                 kParamTextLimit);
      }
      return 0;
    // Sample rate and block size: the host sends them while processing is
    // stopped; the next block or resume prepares for them.
    case vst2::effSetSampleRate:
      plugin.sampleRate = static_cast<double>(opt);
      plugin.prepared = false;
      return 0;
    case vst2::effSetBlockSize:
      plugin.maxBlockSize = static_cast<int32_t>(value);
      plugin.prepared = false;
      return 0;
    case vst2::effMainsChanged:
      if (value != 0) {
        resume(plugin);  // suspend (0) has nothing to do
      }
      return 0;
    case vst2::effGetChunk:
      return getChunk(plugin, ptr);
    case vst2::effSetChunk:
      return setChunk(plugin, value, ptr);  // `index` (bank or program) makes no difference
    case vst2::effProcessEvents:
      queueMidiEvents(plugin, static_cast<const vst2::VstEvents*>(ptr));
      return 1;
    case vst2::effCanBeAutomated:
      return validParam(plugin, index) && plugin.params[static_cast<size_t>(index)].automatable;
    case vst2::effString2Parameter:
      return string2Parameter(plugin, index, ptr);
    case vst2::effGetProgramNameIndexed:
      return programNameIndexed(plugin, index, ptr);
    case vst2::effGetInputProperties:
      return pinProperties(plugin, false, index, ptr);
    case vst2::effGetOutputProperties:
      return pinProperties(plugin, true, index, ptr);
    case vst2::effGetPlugCategory:
      return plugin.isInstrument ? vst2::kPlugCategSynth : vst2::kPlugCategEffect;
    case vst2::effGetEffectName:
      if (ptr != nullptr) {
        copyText(static_cast<char*>(ptr), plugin.name, kEffectNameLimit);
      }
      return 1;
    case vst2::effGetVendorString:
      if (ptr != nullptr) {
        copyText(static_cast<char*>(ptr), plugin.vendor, kVendorLimit);
      }
      return 1;
    case vst2::effGetProductString:
      if (ptr != nullptr) {
        copyText(static_cast<char*>(ptr), plugin.name, kVendorLimit);  // product = effect name
      }
      return 1;
    case vst2::effGetVendorVersion:
      return plugin.version;
    case vst2::effVendorSpecific:
      return vendorSpecific(plugin, index, value, ptr);
    case vst2::effCanDo:
      return canDo(plugin, static_cast<const char*>(ptr));
    case vst2::effGetTailSize:
      return plugin.tailSize;
    case vst2::effGetParameterProperties:
      return parameterProperties(plugin, index, ptr);
    case vst2::effGetVstVersion:
      return vst2::kVstVersion;
    case vst2::effSetProcessPrecision:
      return value == vst2::kVstProcessPrecision32 ? 1 : 0;  // 32-bit floats only
    case vst2::effGetNumMidiInputChannels:
      return plugin.isInstrument || plugin.receivesMidi ? 16 : 0;
    case vst2::effGetNumMidiOutputChannels:
      return plugin.sendsMidi ? 16 : 0;
    default:
      // No editor, no bypass, no offline processing, no program renaming,
      // no speaker-arrangement negotiation.
      return 0;
  }
}

}  // namespace

// [host thread; effProcessEvents on the audio thread]
intptr_t dispatcher(vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                    float opt) {
  if (effect == nullptr || effect->object == nullptr || opcode < kFirstOpcode ||
      opcode > kLastOpcode) {
    return 0;
  }
  Plugin& plugin = *static_cast<Plugin*>(effect->object);
  try {
    return dispatch(effect, plugin, opcode, index, value, ptr, opt);
  } catch (...) {
    // The host calls through a C interface: whatever went wrong (an
    // allocation for a text, a chunk or the descriptor, an effect's
    // prepare) is answered as a failure and the instance stays usable.
    return 0;
  }
}

// [host thread, processing stopped] effMainsChanged(1). A reset asked for
// before is left pending, so the next block carries it out as well.
void resume(Plugin& plugin) {
  if (!plugin.prepared) {
    plugin.prepare(plugin.sampleRate, plugin.maxBlockSize);
    plugin.prepared = true;
  }
  plugin.reset();
  plugin.numMidiIn = 0;
}

// [any thread] The one bounded copy every text answer goes through.
void copyText(char* dest, const char* source, int32_t limit) {
  if (dest == nullptr) {
    return;
  }
  int32_t n = 0;
  if (source != nullptr) {
    while (n < limit && source[n] != '\0') {
      dest[n] = source[n];
      ++n;
    }
  }
  dest[n] = '\0';
}

}  // namespace kiv::vst
