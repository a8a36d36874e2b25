// Entry point and effect record: making an instance, and the two small
// record callbacks that only translate the record into a call on the object
// (setParameter, getParameter; processReplacing is the driver's, driver.cpp).
#include <cstdlib>

#include "vst/binding.h"
#include "vst/internal.h"

namespace kiv::vst {

namespace {

// The object behind a record made by createEffect; null for a record
// without one (never the case for ours, but every callback checks).
Plugin* pluginOf(vst2::AEffect* effect) {
  return effect != nullptr ? static_cast<Plugin*>(effect->object) : nullptr;
}

bool validParam(const Plugin& plugin, int32_t index) {
  return index >= 0 && index < plugin.numParams();
}

void fillRecord(vst2::AEffect& effect, Plugin& plugin) {
  effect.magic = vst2::kEffectMagic;
  effect.dispatcher = &dispatcher;
  effect.process = nullptr;  // the deprecated accumulating call is not offered
  effect.setParameter = &setParameter;
  effect.getParameter = &getParameter;
  // The lists are fixed after construction, so the counts are taken once.
  // A host is always told of at least one program.
  const auto programCount = static_cast<int32_t>(plugin.programs.size());
  effect.numPrograms = programCount > 0 ? programCount : 1;
  effect.numParams = plugin.numParams();
  effect.numInputs = plugin.numInputs;
  effect.numOutputs = plugin.numOutputs;
  effect.flags = vst2::effFlagsCanReplacing | vst2::effFlagsProgramChunks |
                 (plugin.isInstrument ? vst2::effFlagsIsSynth : 0);
  effect.initialDelay = plugin.initialDelay;
  effect.ioRatio = 1.0f;
  effect.object = &plugin;
  effect.user = nullptr;
  effect.uniqueID = plugin.uniqueId;
  effect.version = plugin.version;
  effect.processReplacing = &processReplacing;
  effect.processDoubleReplacing = nullptr;  // no 64-bit processing
}

}  // namespace

// [thread that loads the plug-in] Nothing may leave this function but a
// record or null: the host calls it through a C interface.
vst2::AEffect* createEffect(vst2::HostCallback audioMaster, PluginFactory make) {
  Plugin* plugin = nullptr;
  try {
    // A host that answers 0 to the version request is no usable host;
    // without a callback at all the instance is made anyway, and every
    // later request to the host is skipped.
    if (audioMaster != nullptr &&
        audioMaster(nullptr, vst2::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) {
      return nullptr;
    }
    if (make == nullptr) {
      return nullptr;
    }
    // A constructor that throws has its memory released by the
    // new-expression inside `make`.
    plugin = make();
    if (plugin == nullptr) {
      return nullptr;
    }
    // calloc, so that every field not filled below is zero and free() in
    // effClose is the matching release.
    auto* record = static_cast<EffectRecord*>(std::calloc(1, sizeof(EffectRecord)));
    if (record == nullptr) {
      delete plugin;
      return nullptr;
    }
    fillRecord(record->effect, *plugin);
    plugin->effect = &record->effect;
    plugin->audioMaster = reinterpret_cast<HostCallback>(audioMaster);
    plugin->hostForwarder = &forwardToHost;
    return &record->effect;
  } catch (...) {
    // Nothing between make() and the return can throw once the record
    // exists, so the object is the only thing to release here.
    delete plugin;
    return nullptr;
  }
}

// [any thread] One 32-bit store into the parameter's cell; the host is not
// told (it made the change) and no reset is requested.
void setParameter(vst2::AEffect* effect, int32_t index, float value) {
  Plugin* plugin = pluginOf(effect);
  if (plugin == nullptr || !validParam(*plugin, index)) {
    return;
  }
  try {
    plugin->setParamNormalized(index, value);
  } catch (...) {
    // onParamChanged is the effect's; whatever it throws stays here.
  }
}

// [any thread] The parameter's current normalized value; 0 when refused.
float getParameter(vst2::AEffect* effect, int32_t index) {
  Plugin* plugin = pluginOf(effect);
  if (plugin == nullptr || !validParam(*plugin, index)) {
    return 0.0f;
  }
  return plugin->getParamNormalized(index);
}

}  // namespace kiv::vst
