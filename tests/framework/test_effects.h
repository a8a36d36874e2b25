// Small effects for the framework tests: they record what the framework
// tells them (parameter hooks, extra state, host messages) and do no audio.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/plugin.h"

namespace kiv::test {

struct HookCall {
  int32_t index;
  float plain;
  bool operator==(const HookCall& o) const { return index == o.index && plain == o.plain; }
};

struct HostMessage {
  int32_t opcode;
  int32_t index;
  intptr_t value;
  void* ptr;
  float opt;
  bool operator==(const HostMessage& o) const {
    return opcode == o.opcode && index == o.index && value == o.value && ptr == o.ptr &&
           opt == o.opt;
  }
};

inline std::ostream& operator<<(std::ostream& os, const HookCall& c) {
  return os << "hook(" << c.index << ", " << c.plain << ")";
}
inline std::ostream& operator<<(std::ostream& os, const HostMessage& m) {
  return os << "host(op " << m.opcode << ", index " << m.index << ", value " << m.value << ", ptr "
            << m.ptr << ", opt " << m.opt << ")";
}

// Records every hook call and every host message; its extra state is
// whatever `extraOut` holds.
class RecordingEffect : public Plugin {
 public:
  void process(ProcessBlock&) override {}
  void onParamChanged(int32_t index, float plain) override { hookCalls.push_back({index, plain}); }
  void saveExtraState(std::vector<uint8_t>& out) override {
    out.insert(out.end(), extraOut.begin(), extraOut.end());
  }
  void loadExtraState(const uint8_t* data, uint32_t size) override {
    extraIn.assign(data, data + size);
    ++loadExtraCalls;
  }
  bool formatParamOverride(int32_t index, std::string& text, float plain) override {
    if (index != overrideIndex) return false;
    text = "custom " + std::to_string(static_cast<int>(plain));
    return true;
  }

  // Makes hostCall() reach hostLog, as the binding's forwarder would reach
  // the host. The callback and record only need to be non-null.
  void connectHost() {
    audioMaster = &dummyAudioMaster;
    effect = &dummyRecord;
    hostForwarder = &logForwarder;
  }

  std::vector<HookCall> hookCalls;
  std::vector<HostMessage> hostLog;
  std::vector<uint8_t> extraOut;
  std::vector<uint8_t> extraIn;
  int loadExtraCalls = 0;
  int32_t overrideIndex = -1;
  intptr_t hostAnswer = 0;

 private:
  static intptr_t dummyAudioMaster(void*, int32_t, int32_t, intptr_t, void*, float) { return 0; }
  static intptr_t logForwarder(Plugin& plugin, int32_t opcode, int32_t index, intptr_t value,
                               void* ptr, float opt) {
    auto& self = static_cast<RecordingEffect&>(plugin);
    self.hostLog.push_back({opcode, index, value, ptr, opt});
    return self.hostAnswer;
  }
  int dummyRecord = 0;
};

inline ParamSpec floatParam(const char* id, float min, float max, float defaultValue,
                            float skew = 1.0f, bool logScale = false, int32_t decimals = 2) {
  ParamSpec spec;
  spec.kind = ParamKind::Float;
  spec.id = id;
  spec.name = id;
  spec.min = min;
  spec.max = max;
  spec.defaultValue = defaultValue;
  spec.skew = skew;
  spec.logScale = logScale;
  spec.decimals = decimals;
  return spec;
}

inline ParamSpec intParam(const char* id, float min, float max, float defaultValue) {
  ParamSpec spec = floatParam(id, min, max, defaultValue);
  spec.kind = ParamKind::Int;
  return spec;
}

inline ParamSpec boolParam(const char* id, float defaultValue) {
  ParamSpec spec;
  spec.kind = ParamKind::Bool;
  spec.id = id;
  spec.name = id;
  spec.defaultValue = defaultValue;
  return spec;
}

inline ParamSpec choiceParam(const char* id, std::vector<std::string> names, int32_t def = 0) {
  return makeChoiceParam(id, id, names, def);
}

// n names "c0" .. "c<n-1>".
inline ParamSpec choiceParamOf(size_t n) {
  std::vector<std::string> names;
  for (size_t i = 0; i < n; ++i) names.push_back("c" + std::to_string(i));
  return choiceParam("choice", names);
}

// Switches the whole process to a locale with a decimal comma for its
// lifetime. A machine without it fails the test: the property would go
// unchecked otherwise.
class DecimalCommaLocale {
 public:
  DecimalCommaLocale() {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    previous_ = previous != nullptr ? previous : "C";
    active_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  }
  ~DecimalCommaLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
  DecimalCommaLocale(const DecimalCommaLocale&) = delete;
  DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;
  bool active() const { return active_; }

 private:
  std::string previous_;
  bool active_ = false;
};

// Asserts the locale switch took effect: printf itself now writes a comma.
// Call through ASSERT_NO_FATAL_FAILURE.
inline void expectDecimalComma(const DecimalCommaLocale& guard) {
  ASSERT_TRUE(guard.active()) << "locale de_DE.UTF-8 is not installed on this machine";
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  ASSERT_STREQ(probe, "1,5") << "the locale switch did not reach printf";
}

}  // namespace kiv::test
