// Shared pieces of the reliability tests: the parameter numbers, normalized
// values for plain settings, deterministic test signals and output checks.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/models.h"

namespace reliability {

// The models as the engine lists them: their count, numbers and names.
constexpr int32_t kNumModels = kModelCount;
constexpr int32_t kNumPrograms = 16;
constexpr int32_t kNumParams = 9;

// effVendorSpecific index of the descriptor and all-values requests.
constexpr int32_t kDescriptorRequest = 0x4B497673;  // 'KIvs'

enum Param : int32_t {
  kModel = 0,
  kSync = 1,
  kDivision = 2,
  kTime = 3,
  kRepeats = 4,
  kTweak = 5,
  kTweez = 6,
  kMix = 7,
  kOutput = 8,
};

enum Model : int32_t {
  kTapeEcho = kModelTapeEcho,
  kMultiHead = kModelMultiHead,
  kDualDelay = kModelDualDelay,
  kPingPong = kModelPingPong,
  kPitchEcho = kModelPitchEcho,
  kReverse = kModelReverse,
  kDucked = kModelDucked,
  kAutoVol = kModelAutoVol,
};

// Normalized values of plain settings, as a host would send them.
inline float modelValue(int32_t model) {
  return static_cast<float>(model) / static_cast<float>(kNumModels - 1);
}
inline float percentValue(float percent) { return percent / 100.0f; }
// "time" is logarithmic over 20..2500 ms.
inline float timeValue(float ms) { return std::log(ms / 20.0f) / std::log(125.0f); }
inline float syncValue(bool on) { return on ? 1.0f : 0.0f; }

// A deterministic white noise in -1..1 (a 32-bit linear congruential
// generator; the tests must render the same on every build).
class Noise {
 public:
  explicit Noise(uint32_t seed = 1) : state_(seed) {}
  float next() {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<float>(state_ >> 8) * (2.0f / 16777216.0f) - 1.0f;
  }

 private:
  uint32_t state_;
};

// No model can put out more than this at 0 dB from input within +-1: the
// recirculating signal is held to the input plus 0.55, and four heads summed
// over sqrt(3) and the mix's factor 1.2 stay well inside it.
constexpr float kOutputBound = 8.0f;

inline bool isSubnormal(float x) { return std::fpclassify(x) == FP_SUBNORMAL; }

// Index of the first sample that is not finite, or -1.
inline int64_t firstNonFinite(const float* samples, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (!std::isfinite(samples[i])) {
      return static_cast<int64_t>(i);
    }
  }
  return -1;
}

inline float peak(const float* samples, size_t count) {
  float p = 0.0f;
  for (size_t i = 0; i < count; ++i) {
    p = std::fmax(p, std::fabs(samples[i]));
  }
  return p;
}

inline std::string modelName(int32_t model) {
  return model >= 0 && model < kNumModels ? ModelTable[static_cast<size_t>(model)]
                                          : "model " + std::to_string(model);
}

}  // namespace reliability
