// A stereo player over one instance of the built plug-in: owns the input and
// output buffers and hands them to processReplacing in blocks, with control
// over in-place and null channel pointers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"
#include "host/vsthost.h"

namespace reliability {

inline std::shared_ptr<host::Library> openPlugin() {
  std::string error;
  auto library = host::Library::open(ORVEL9_PLUGIN_PATH, &error);
  EXPECT_NE(library, nullptr) << error;
  return library;
}

// The settings most tests start from: one model, sync off, a fixed time.
struct Settings {
  int32_t model = kTapeEcho;
  float timeMs = 120.0f;
  float repeats = 60.0f;
  float tweak = 80.0f;
  float tweez = 60.0f;
  float mix = 50.0f;
  float outputDb = 0.0f;
};

class Player {
 public:
  explicit Player(std::shared_ptr<host::Library> library) {
    std::string error;
    instance_ = host::Instance::create(std::move(library), host::HostConfig(), &error);
    EXPECT_NE(instance_, nullptr) << error;
  }

  host::Instance& instance() { return *instance_; }
  bool ok() const { return instance_ != nullptr; }

  void apply(const Settings& s) {
    host::Instance& i = *instance_;
    i.setParameter(kModel, modelValue(s.model));
    i.setParameter(kSync, syncValue(false));
    i.setParameter(kTime, timeValue(s.timeMs));
    i.setParameter(kRepeats, percentValue(s.repeats));
    i.setParameter(kTweak, percentValue(s.tweak));
    i.setParameter(kTweez, percentValue(s.tweez));
    i.setParameter(kMix, percentValue(s.mix));
    i.setParameter(kOutput, (s.outputDb + 12.0f) / 18.0f);
  }

  // Processes `in` (two channels of equal length) in blocks whose sizes come
  // from `blockSizes`, used in turn; returns the two output channels.
  std::vector<std::vector<float>> render(const std::vector<std::vector<float>>& in,
                                         const std::vector<int32_t>& blockSizes) {
    const size_t frames = in[0].size();
    std::vector<std::vector<float>> out(2, std::vector<float>(frames, 0.0f));
    std::vector<std::vector<float>> input = in;  // the plug-in may write its inputs
    size_t start = 0;
    for (size_t k = 0; start < frames; ++k) {
      const size_t n =
          std::min(frames - start, static_cast<size_t>(blockSizes[k % blockSizes.size()]));
      float* ins[2] = {input[0].data() + start, input[1].data() + start};
      float* outs[2] = {out[0].data() + start, out[1].data() + start};
      instance_->processReplacing(ins, outs, static_cast<int32_t>(n));
      start += n;
    }
    return out;
  }

 private:
  std::unique_ptr<host::Instance> instance_;
};

// Two channels of independent noise at `level`.
inline std::vector<std::vector<float>> noise(size_t frames, float level, uint32_t seed = 3) {
  Noise n(seed);
  std::vector<std::vector<float>> s(2, std::vector<float>(frames));
  for (size_t i = 0; i < frames; ++i) {
    s[0][i] = level * n.next();
    s[1][i] = level * n.next();
  }
  return s;
}

// Index of the first sample where the two renders differ bit for bit, or -1.
inline int64_t firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) {
      return static_cast<int64_t>(i);
    }
  }
  return a.size() == b.size() ? -1 : static_cast<int64_t>(n);
}

// The models a test runs: all fifteen natively; under qemu the ones with
// paths of their own (and the default model), to keep the Arm runs short.
inline std::vector<int32_t> modelsToRun() {
#if defined(RELIABILITY_CROSS)
  return {kTapeEcho, kPingPong, kPitchEcho, kReverse};
#else
  std::vector<int32_t> all;
  for (int32_t m = 0; m < kNumModels; ++m) all.push_back(m);
  return all;
#endif
}

}  // namespace reliability
