// A small in-process rig for the echo engine: an Orvel9 driven through
// prepare, reset and process with blocks built here, the way the block driver
// drives it, but without the driver's flush-to-zero (decaying tails may pass
// through denormals here, which costs time, not correctness). The renders
// that must match across builds go through the real driver (golden_test).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/models.h"
#include "engine/orvel9.h"

namespace enginetest {

struct Stereo {
  std::vector<float> left;
  std::vector<float> right;
  Stereo() = default;
  explicit Stereo(size_t frames) : left(frames, 0.0f), right(frames, 0.0f) {}
  size_t frames() const { return left.size(); }
};

// The same signal on both channels.
inline Stereo dual(const std::vector<float>& mono) {
  Stereo s;
  s.left = mono;
  s.right = mono;
  return s;
}

inline std::vector<float> impulse(size_t frames, size_t at = 0, float value = 1.0f) {
  std::vector<float> v(frames, 0.0f);
  if (at < frames) v[at] = value;
  return v;
}

inline std::vector<float> sine(size_t frames, float hz, float rate, float amplitude,
                               size_t length = SIZE_MAX) {
  std::vector<float> v(frames, 0.0f);
  for (size_t i = 0; i < frames && i < length; ++i) {
    v[i] =
        amplitude * static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate));
  }
  return v;
}

// Deterministic white noise in -amplitude..amplitude.
inline std::vector<float> noise(size_t frames, float amplitude, uint32_t seed = 1,
                                size_t length = SIZE_MAX) {
  std::vector<float> v(frames, 0.0f);
  uint32_t s = seed;
  for (size_t i = 0; i < frames && i < length; ++i) {
    s = s * 1103515245u + 12345u;
    v[i] = amplitude * (static_cast<float>(s >> 8) / 8388608.0f - 1.0f);
  }
  return v;
}

class Rig {
 public:
  explicit Rig(double rate = 48000.0) : fx(std::make_unique<Orvel9>()), rate_(rate) {}

  // Sets plain values (index, value); they take effect at the next block.
  Rig& set(int32_t index, float plain) {
    fx->setParamPlain(index, plain);
    return *this;
  }
  // A fixed delay: sync off and "time" in ms. The log mapping does not give
  // every value back exactly, so exact delays use synced().
  Rig& timeMs(float ms) {
    set(kParamSync, 0);
    return set(kParamTime, ms);
  }
  // A delay synced to the tempo: row `divisionRow` of the division table.
  Rig& synced(int32_t divisionRow, double tempoBpm) {
    set(kParamSync, 1);
    set(kParamDiv, static_cast<float>(divisionRow));
    tempo = tempoBpm;
    return *this;
  }
  Rig& model(int32_t m) { return set(kParamModel, static_cast<float>(m)); }

  // prepare + reset, as a host's resume does.
  Rig& start() {
    fx->prepare(rate_, 512);
    fx->reset();
    return *this;
  }

  // Renders `in` in blocks of `blockSize` frames.
  Stereo render(const Stereo& in, int32_t blockSize = 64) {
    Stereo out(in.frames());
    for (size_t pos = 0; pos < in.frames(); pos += static_cast<size_t>(blockSize)) {
      const int32_t n =
          static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(blockSize), in.frames() - pos));
      processBlock(in.left.data() + pos, in.right.data() + pos, out.left.data() + pos,
                   out.right.data() + pos, n);
    }
    return out;
  }

  // One block through raw channel pointers (any of them may be null).
  void processBlock(const float* inL, const float* inR, float* outL, float* outR, int32_t n,
                    int32_t numInputs = 2, int32_t numOutputs = 2) {
    float* inputs[2] = {const_cast<float*>(inL), const_cast<float*>(inR)};
    float* outputs[2] = {outL, outR};
    kiv::ProcessBlock block;
    block.inputs = inputs;
    block.outputs = outputs;
    block.numInputs = numInputs;
    block.numOutputs = numOutputs;
    block.numFrames = n;
    block.sampleRate = blockRate > 0.0 ? blockRate : rate_;
    block.tempo = tempo;
    fx->process(block);
  }

  double rate() const { return rate_; }

  std::unique_ptr<Orvel9> fx;
  double tempo = 120.0;
  // The rate the blocks announce; 0 = the prepared rate.
  double blockRate = 0.0;

 private:
  double rate_;
};

inline float peak(const std::vector<float>& v, size_t from = 0, size_t to = SIZE_MAX) {
  float m = 0.0f;
  for (size_t i = from; i < v.size() && i < to; ++i) m = std::max(m, std::fabs(v[i]));
  return m;
}

// Index of the largest |v| in [from, to).
inline size_t argPeak(const std::vector<float>& v, size_t from = 0, size_t to = SIZE_MAX) {
  size_t best = from;
  for (size_t i = from; i < v.size() && i < to; ++i) {
    if (std::fabs(v[i]) > std::fabs(v[best])) best = i;
  }
  return best;
}

inline bool allFinite(const Stereo& s) {
  for (size_t i = 0; i < s.frames(); ++i) {
    if (!std::isfinite(s.left[i]) || !std::isfinite(s.right[i])) return false;
  }
  return true;
}

}  // namespace enginetest
