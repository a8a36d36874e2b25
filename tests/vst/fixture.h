// Helpers shared by the binding's host-level tests: loading a module
// through our host, finding a recording effect's observations, and audio
// buffers for one block.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "effects/probe.h"
#include "host/vsthost.h"

namespace vsttest {

// The module file of a test effect (tests/vst/effects/NAME.cpp).
inline std::string effectPath(const std::string& name) {
  return std::string(ORVEL9_TEST_PLUGIN_DIR) + "/vstfx_" + name + ".so";
}

inline std::shared_ptr<host::Library> openLibrary(const std::string& path) {
  std::string error;
  std::shared_ptr<host::Library> library = host::Library::open(path, &error);
  EXPECT_NE(library, nullptr) << error;
  return library;
}

// A new instance of the module at `path`; fails the test when none is made.
inline std::unique_ptr<host::Instance> makeInstance(const std::string& path,
                                                    const host::HostConfig& config = {}) {
  std::shared_ptr<host::Library> library = openLibrary(path);
  if (library == nullptr) {
    return nullptr;
  }
  std::string error;
  std::unique_ptr<host::Instance> instance = host::Instance::create(library, config, &error);
  EXPECT_NE(instance, nullptr) << error;
  return instance;
}

// A recording effect shows the address of its observations as the display
// text of parameter 0 (probe.h).
inline probe::Observations* observationsOf(host::Instance& instance) {
  const std::string text = instance.paramDisplay(0);
  return reinterpret_cast<probe::Observations*>(std::strtoull(text.c_str(), nullptr, 16));
}

// Separate input and output buffers for one block, `channels` each.
struct Block {
  Block(int32_t channels, int32_t frames, float inputValue = 0.0f, float outputFill = 7.0f)
      : in(static_cast<size_t>(channels),
           std::vector<float>(static_cast<size_t>(frames), inputValue)),
        out(static_cast<size_t>(channels),
            std::vector<float>(static_cast<size_t>(frames), outputFill)),
        frames(frames) {
    for (auto& c : in) inPtrs.push_back(c.data());
    for (auto& c : out) outPtrs.push_back(c.data());
  }
  float** inputs() { return inPtrs.data(); }
  float** outputs() { return outPtrs.data(); }
  void run(host::Instance& instance) { instance.processReplacing(inputs(), outputs(), frames); }

  std::vector<std::vector<float>> in;
  std::vector<std::vector<float>> out;
  std::vector<float*> inPtrs;
  std::vector<float*> outPtrs;
  int32_t frames;
};

inline vst2::VstMidiEvent midiEvent(int32_t deltaFrames, uint8_t status, uint8_t data1 = 60,
                                    uint8_t data2 = 100) {
  vst2::VstMidiEvent event{};
  event.type = vst2::kVstMidiType;
  event.byteSize = static_cast<int32_t>(sizeof event);
  event.deltaFrames = deltaFrames;
  event.midiData[0] = static_cast<char>(status);
  event.midiData[1] = static_cast<char>(data1);
  event.midiData[2] = static_cast<char>(data2);
  return event;
}

}  // namespace vsttest
