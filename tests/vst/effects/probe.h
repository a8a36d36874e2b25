// Test effects for the binding: what they saw, and how a test reads it.
//
// A recording effect keeps an Observations record inside its own object.
// The test, which has loaded the module into its own process, finds the
// record through the display text of parameter 0 ("Probe"): the text is the
// record's address in hexadecimal. Nothing is shared between instances.
#pragma once

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/plugin.h"

namespace probe {

constexpr int32_t kMaxChannels = 8;
constexpr int32_t kCallLogSize = 256;

struct Observations {
  int32_t prepareCalls = 0;
  int32_t resetCalls = 0;
  int32_t processCalls = 0;
  double prepareSampleRate = 0.0;  // arguments of the last prepare()
  int32_t prepareBlockSize = 0;
  // Every call in order: 'P' prepare, 'R' reset, 'X' process.
  char callLog[kCallLogSize + 1] = {};
  int32_t callLogLength = 0;

  // The last process() call.
  kiv::ProcessBlock block;  // pointers valid only during that call
  kiv::MidiEvent events[kiv::kMidiQueueSize] = {};
  int32_t numEvents = 0;
  bool outputSilentAtStart[kMaxChannels] = {};  // every sample 0 when process began
  float outputFirstAtStart[kMaxChannels] = {};  // sample 0 when process began
  int32_t numMidiOutAtStart = -1;               // the outgoing queue when process began
  bool denormalResultFlushed = false;           // tiny * tiny gave 0 inside process
  bool denormalInputFlushed = false;            // denormal * 1 gave 0 inside process

  void log(char call) {
    if (callLogLength < kCallLogSize) {
      callLog[callLogLength++] = call;
    }
  }
  void clearLog() {
    callLogLength = 0;
    std::memset(callLog, 0, sizeof callLog);
  }
};

// Records every driver call. Its process writes input + 1 to every output
// channel (a missing input reads as 0), so a test sees that process ran and
// what the driver did around it.
class Recorder : public kiv::Plugin {
 public:
  Recorder() : Recorder(std::vector<kiv::ParamSpec>()) {}

 protected:
  // A derived effect's own parameters come after the five below (from index
  // 5 on) and before the programs.
  explicit Recorder(const std::vector<kiv::ParamSpec>& extraParams) {
    name = "Recording test effect with forty chars..";  // 40 characters: cut at 32
    vendor = "A vendor string of seventy-one characters, cut at sixty-four by binding";
    uniqueId = 0x74737431;  // 'tst1'
    version = 7;
    receivesMidi = true;
    tailSize = 99;

    kiv::ParamSpec probeParam;
    probeParam.id = "probe";
    probeParam.name = "Probe";
    addParameter(probeParam);

    kiv::ParamSpec longName;  // a Float that the host may not automate
    longName.id = "long";
    longName.name = "A parameter name of exactly forty chars!";
    longName.unit = "A unit label that is longer than thirty-one characters";
    longName.min = -10.0f;
    longName.max = 10.0f;
    longName.automatable = false;
    addParameter(longName);

    std::vector<std::string> names;
    for (int i = 0; i < 15; ++i) {
      names.push_back("c" + std::to_string(i));
    }
    addParameter(kiv::makeChoiceParam("choice", "Choice", names, 3));

    kiv::ParamSpec count;  // integer bounds are truncated toward zero for the host
    count.kind = kiv::ParamKind::Int;
    count.id = "count";
    count.name = "Count";
    count.min = -3.7f;
    count.max = 12.9f;
    addParameter(count);

    kiv::ParamSpec toggle;
    toggle.kind = kiv::ParamKind::Bool;
    toggle.id = "switch";
    toggle.name = "Switch";
    addParameter(toggle);

    for (const kiv::ParamSpec& spec : extraParams) {
      addParameter(spec);
    }

    const kiv::ProgramValue first[] = {{2, 5.0f}};
    addProgram("First", first, 1);
    const kiv::ProgramValue second[] = {{2, 9.0f}, {4, 1.0f}};
    addProgram("A program name longer than twenty-four", second, 2);
  }

 public:
  Observations observed;

  void prepare(double rate, int32_t blockSize) override {
    ++observed.prepareCalls;
    observed.prepareSampleRate = rate;
    observed.prepareBlockSize = blockSize;
    observed.log('P');
  }

  void reset() override {
    ++observed.resetCalls;
    observed.log('R');
  }

  void process(kiv::ProcessBlock& block) override {
    ++observed.processCalls;
    observed.log('X');
    observed.block = block;
    observed.numEvents = block.numEvents;
    for (int32_t i = 0; i < block.numEvents && i < kiv::kMidiQueueSize; ++i) {
      observed.events[i] = block.events[i];
    }
    observed.numMidiOutAtStart = numMidiOut;
    measureFlushToZero();
    for (int32_t c = 0; c < block.numOutputs && c < kMaxChannels; ++c) {
      const float* out = block.outputs[c];
      observed.outputSilentAtStart[c] = out != nullptr;
      observed.outputFirstAtStart[c] = out != nullptr ? out[0] : 0.0f;
      for (int32_t i = 0; out != nullptr && i < block.numFrames; ++i) {
        observed.outputSilentAtStart[c] = observed.outputSilentAtStart[c] && out[i] == 0.0f;
      }
    }
    for (int32_t c = 0; c < block.numOutputs; ++c) {
      float* out = block.outputs[c];
      const float* in = block.inputs != nullptr && c < block.numInputs ? block.inputs[c] : nullptr;
      for (int32_t i = 0; out != nullptr && i < block.numFrames; ++i) {
        out[i] = (in != nullptr ? in[i] : 0.0f) + 1.0f;
      }
    }
  }

  // Parameter 0 shows where the observations are.
  bool formatParamOverride(int32_t index, std::string& text, float plain) override {
    if (index != 0) {
      return kiv::Plugin::formatParamOverride(index, text, plain);
    }
    char address[32];
    std::snprintf(address, sizeof address, "%" PRIxPTR, reinterpret_cast<uintptr_t>(&observed));
    text = address;
    return true;
  }

 private:
  void measureFlushToZero() {
    volatile float tiny = 1.0e-20f;  // tiny * tiny = 1e-40, below the smallest normal float
    volatile float denormal = 1.0e-40f;
    volatile float one = 1.0f;
    const float product = tiny * tiny;
    const float passed = denormal * one;
    observed.denormalResultFlushed = product == 0.0f;
    observed.denormalInputFlushed = passed == 0.0f;
  }
};

}  // namespace probe
