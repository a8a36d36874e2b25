// The dispatcher's descriptive answers: capabilities, pin properties and
// parameter properties. Records are written in place in the host's memory.
#include <cstdio>
#include <cstring>

#include "vst/binding.h"
#include "vst/internal.h"

namespace kiv::vst {

namespace {

constexpr int32_t kParamLabelLimit = 63;
constexpr int32_t kParamShortLabelLimit = 7;

// A float bound of an integer parameter as the host's integer range:
// truncated toward zero and held to the int32 range (a NaN gives 0).
int32_t truncatedBound(float value) {
  if (!(value == value)) {
    return 0;
  }
  if (value >= 2147483647.0f) {
    return INT32_MAX;
  }
  if (value <= -2147483648.0f) {
    return INT32_MIN;
  }
  return static_cast<int32_t>(value);
}

}  // namespace

// [host thread] Compared exactly, in this order; the first match answers.
intptr_t canDo(const Plugin& plugin, const char* text) {
  if (text == nullptr) {
    return 0;
  }
  const bool takesMidi = plugin.isInstrument || plugin.receivesMidi;
  const bool hasMpe = plugin.mpeEnabledParam >= 0;
  struct Answer {
    const char* text;
    intptr_t answer;
  };
  const Answer answers[] = {
      {"receiveVstEvents", takesMidi ? 1 : -1},
      {"receiveVstMidiEvent", takesMidi ? 1 : -1},
      {"sendVstEvents", plugin.sendsMidi ? 1 : -1},
      {"sendVstMidiEvent", plugin.sendsMidi ? 1 : -1},
      {"receiveVstTimeInfo", 1},
      {"MPE", hasMpe ? 1 : 0},
      {"kivMPESettings", hasMpe ? 1 : 0},
      {"bypass", -1},
      {"offline", -1},
  };
  for (const Answer& a : answers) {
    if (std::strcmp(text, a.text) == 0) {
      return a.answer;
    }
  }
  return 0;
}

// [host thread] "In 1", "In1", ...; a pin opens a stereo pair when it is
// even and its partner exists.
intptr_t pinProperties(const Plugin& plugin, bool output, int32_t index, void* ptr) {
  const int32_t count = output ? plugin.numOutputs : plugin.numInputs;
  if (index < 0 || ptr == nullptr || index >= count) {
    return 0;
  }
  vst2::VstPinProperties pin;
  std::memset(&pin, 0, sizeof pin);
  const char* word = output ? "Out" : "In";
  const int number = static_cast<int>(index) + 1;
  // Long pin numbers are cut at the record's sizes, as snprintf cuts them.
  if (std::snprintf(pin.label, sizeof pin.label, "%s %d", word, number) < 0 ||
      std::snprintf(pin.shortLabel, sizeof pin.shortLabel, "%s%d", word, number) < 0) {
    return 0;
  }
  pin.flags = vst2::kVstPinIsActive;
  if (index % 2 == 0 && index + 1 < count) {
    pin.flags |= vst2::kVstPinIsStereo;
  }
  std::memcpy(ptr, &pin, sizeof pin);  // the host's record need not be aligned
  return 1;
}

// [host thread] Labels from the parameter's name; integer ranges for Int and
// Choice, the switch flag for Bool, nothing more for Float.
intptr_t parameterProperties(const Plugin& plugin, int32_t index, void* ptr) {
  if (index < 0 || ptr == nullptr || index >= plugin.numParams()) {
    return 0;
  }
  const ParamSpec& spec = plugin.params[static_cast<size_t>(index)];
  vst2::VstParameterProperties props;
  std::memset(&props, 0, sizeof props);
  copyText(props.label, spec.name.c_str(), kParamLabelLimit);
  copyText(props.shortLabel, spec.name.c_str(), kParamShortLabelLimit);
  switch (spec.kind) {
    case ParamKind::Int:
    case ParamKind::Choice:
      props.flags = vst2::kVstParameterUsesIntegerMinMax | vst2::kVstParameterUsesIntStep;
      props.minInteger = truncatedBound(spec.min);
      props.maxInteger = truncatedBound(spec.max);
      props.stepInteger = 1;
      props.largeStepInteger = 1;
      break;
    case ParamKind::Bool:
      props.flags = vst2::kVstParameterIsSwitch;
      break;
    case ParamKind::Float:
    default:
      break;
  }
  std::memcpy(ptr, &props, sizeof props);
  return 1;
}

}  // namespace kiv::vst
