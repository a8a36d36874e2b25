// Parameter descriptors: the two value mappings, the display text and the
// reading of typed text, plus the parameter store of the plug-in object.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "framework/crmath.h"
#include "framework/numtext.h"
#include "framework/plugin.h"

namespace kiv {

namespace {

// Holds a value to 0..1; NaN goes to 0, so a mapping never hands on a NaN.
float clampUnit(float value) {
  if (value > 1.0f) return 1.0f;
  if (value >= 0.0f) return value;
  return 0.0f;
}

// Rounds half away from zero to an int, holding the value to the int range
// first (an out-of-range float converted to int is undefined). NaN gives 0.
int32_t roundToInt32(float value) {
  if (std::isnan(value)) return 0;
  const double held = std::clamp(static_cast<double>(value), -2147483648.0, 2147483647.0);
  return static_cast<int32_t>(std::lround(held));
}

// The choice a plain value names: rounded half away from zero and held to
// 0 .. count-1 (count >= 1). Holding first gives the same index and keeps the
// conversion in range.
size_t choiceIndex(float plain, size_t count) {
  if (std::isnan(plain)) return 0;
  const double last = static_cast<double>(count - 1);
  const double held = std::clamp(static_cast<double>(plain), 0.0, last);
  return static_cast<size_t>(std::round(held));
}

// snprintf into a 64-byte buffer: at most 63 characters survive.
constexpr size_t kMaxDisplayText = 63;

}  // namespace

const char* paramKindName(ParamKind kind) {
  switch (kind) {
    case ParamKind::Int:
      return "int";
    case ParamKind::Bool:
      return "bool";
    case ParamKind::Choice:
      return "choice";
    default:
      return "float";
  }
}

float ParamSpec::toPlain(float normalized) const {
  const float c = clampUnit(normalized);
  switch (kind) {
    case ParamKind::Int:
      return std::round(std::fma(c, max - min, min));
    case ParamKind::Choice: {
      const size_t count = choices.size();
      if (count < 2) return 0.0f;
      const float last = static_cast<float>(count - 1);
      const float r = std::round(c * last);
      return std::min(std::max(r, 0.0f), last);
    }
    case ParamKind::Bool:
      return c >= 0.5f ? 1.0f : 0.0f;
    default:
      // crmath's pow, so the plain value is the same on every C library
      // (its rounding is checked for the Time control's base, 125).
      if (logScale && min > 0.0f && max > 0.0f) return min * crmath::pow(max / min, c);
      if (skew == 1.0f) return std::fma(c, max - min, min);
      return std::fma(max - min, std::pow(c, 1.0f / skew), min);
  }
}

float ParamSpec::toNormalized(float plain) const {
  switch (kind) {
    case ParamKind::Bool:
      return plain >= 0.5f ? 1.0f : 0.0f;
    case ParamKind::Choice: {
      const size_t count = choices.size();
      if (count < 2) return 0.0f;
      return clampUnit(plain / static_cast<float>(count - 1));
    }
    default:
      break;
  }
  if (max == min) return 0.0f;
  // A range with max below min is allowed and maps reversed.
  const float p = std::clamp(plain, std::min(min, max), std::max(min, max));
  if (kind == ParamKind::Int) return clampUnit((p - min) / (max - min));
  if (logScale && min > 0.0f && max > 0.0f) {
    return clampUnit(std::log(p / min) / std::log(max / min));
  }
  const float v = (p - min) / (max - min);
  if (skew == 1.0f) return clampUnit(v);
  return clampUnit(std::pow(v, skew));
}

std::string ParamSpec::formatValue(float plain) const {
  std::string text;
  switch (kind) {
    case ParamKind::Int:
      numtext::appendInt(text, roundToInt32(plain));
      break;
    case ParamKind::Choice:
      if (!choices.empty()) text = choices[choiceIndex(plain, choices.size())];
      break;
    case ParamKind::Bool:
      text = plain >= 0.5f ? "On" : "Off";
      break;
    default: {
      numtext::appendFixed(text, plain, decimals);
      if (text.size() > kMaxDisplayText) text.resize(kMaxDisplayText);
      // A value that rounds to zero never shows as negative: -0.00 is 0.00,
      // while -0.01 keeps its sign.
      if (!text.empty() && text[0] == '-' && text.find_first_not_of("0.", 1) == std::string::npos) {
        text.erase(0, 1);
      }
      break;
    }
  }
  if (text.size() > kMaxDisplayText) text.resize(kMaxDisplayText);
  return text;
}

bool ParamSpec::parseValue(const char* text, float& plain) const {
  if (text == nullptr) return false;
  if (kind == ParamKind::Choice) {
    // Names only: a number typed for a choice is not accepted.
    for (size_t i = 0; i < choices.size(); ++i) {
      if (choices[i].compare(text) == 0) {
        plain = static_cast<float>(i);
        return true;
      }
    }
    return false;
  }
  if (kind == ParamKind::Bool) {
    if (std::strcmp(text, "on") == 0 || std::strcmp(text, "On") == 0) {
      plain = 1.0f;
      return true;
    }
    if (std::strcmp(text, "off") == 0 || std::strcmp(text, "Off") == 0) {
      plain = 0.0f;
      return true;
    }
  }
  // Not clamped or rounded here: the write that follows does that.
  double value = 0.0;
  if (!numtext::parseDouble(text, value) || std::isnan(value)) return false;
  plain = numtext::narrowToFloat(value);
  return true;
}

ParamSpec makeChoiceParam(const char* id, const char* name, std::vector<std::string>& choices,
                          int32_t defaultIndex) {
  ParamSpec spec;
  spec.kind = ParamKind::Choice;
  spec.id = id != nullptr ? id : "";
  spec.name = name != nullptr ? name : "";
  spec.choices = std::move(choices);
  choices.clear();
  spec.min = 0.0f;
  spec.max = spec.choices.empty() ? 0.0f : static_cast<float>(spec.choices.size() - 1);
  spec.defaultValue = static_cast<float>(defaultIndex);
  spec.skew = 1.0f;
  spec.logScale = false;
  spec.decimals = 2;
  spec.automatable = true;
  return spec;
}

std::string describeParam(const std::vector<ParamSpec>& params, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= params.size()) return std::string();
  const ParamSpec& spec = params[static_cast<size_t>(index)];
  std::string text = spec.description;
  const bool follows = spec.notesFor >= 0 && static_cast<size_t>(spec.notesFor) < params.size();
  if (!follows) return text;
  const std::vector<std::string>& choices = params[static_cast<size_t>(spec.notesFor)].choices;
  for (size_t i = 0; i < spec.notes.size() && i < choices.size(); ++i) {
    if (spec.notes[i].empty()) continue;
    if (!text.empty()) text.push_back('\n');
    text.append(choices[i]).append(": ").append(spec.notes[i]);
  }
  return text;
}

// --- the parameter store ---

int32_t Plugin::addParameter(const ParamSpec& spec) {
  // Everything that can throw happens before the lists change, so a failed
  // registration leaves params and paramValues the same length.
  auto cell = std::make_unique<std::atomic<float>>(spec.toNormalized(spec.defaultValue));
  if (paramValues.size() == paramValues.capacity()) {
    paramValues.reserve(paramValues.empty() ? 16 : paramValues.size() * 2);
  }
  params.push_back(spec);
  paramValues.push_back(cell.release());  // capacity reserved: cannot throw
  return numParams() - 1;
}

float Plugin::getParamNormalized(int32_t index) const {
  if (index < 0 || index >= numParams()) return 0.0f;
  return paramValues[static_cast<size_t>(index)]->load(std::memory_order_relaxed);
}

float Plugin::getParamPlain(int32_t index) const {
  if (index < 0 || index >= numParams()) return 0.0f;
  const size_t k = static_cast<size_t>(index);
  return params[k].toPlain(paramValues[k]->load(std::memory_order_relaxed));
}

// Every write of a cell ends here: a NaN is never stored (the cell keeps its
// value and no hook runs), anything else is held to 0..1, stored and counted
// (paramWrites), and the effect hears the plain value derived again from
// what was stored.
void Plugin::storeCell(int32_t index, float normalized) {
  if (std::isnan(normalized)) return;
  const float stored = normalized > 1.0f ? 1.0f : (normalized < 0.0f ? 0.0f : normalized);
  const size_t k = static_cast<size_t>(index);
  paramValues[k]->store(stored, std::memory_order_relaxed);
  // After the cell: a block that reads the new count sees the new value.
  paramWrites.fetch_add(1, std::memory_order_release);
  onParamChanged(index, params[k].toPlain(stored));
}

void Plugin::setParamNormalized(int32_t index, float normalized) {
  if (index < 0 || index >= numParams()) return;
  storeCell(index, normalized);
}

void Plugin::setParamPlain(int32_t index, float plain) {
  if (index < 0 || index >= numParams() || std::isnan(plain)) return;
  storeCell(index, params[static_cast<size_t>(index)].toNormalized(plain));
}

void Plugin::setParamPlainAndNotify(int32_t index, float plain) {
  if (index < 0 || index >= numParams() || std::isnan(plain)) return;
  if (getParamPlain(index) == plain) return;  // already showing it: nothing to tell
  storeCell(index, params[static_cast<size_t>(index)].toNormalized(plain));
  hostCall(kHostAutomate, index, 0, nullptr, getParamNormalized(index));
}

std::string Plugin::paramDisplayText(int32_t index) {
  if (index < 0 || index >= numParams()) return std::string();
  const float plain = getParamPlain(index);
  std::string text;
  if (formatParamOverride(index, text, plain)) return text;
  return params[static_cast<size_t>(index)].formatValue(plain);
}

}  // namespace kiv
