// What every benchmark of this folder feeds the effect: the rate, the test
// signal and the counters, so that figures of different benchmarks compare.
#pragma once

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/models.h"

namespace bench {

constexpr double kRate = 48000.0;
constexpr int kModels = kModelCount;

// The normalized value of the "model" parameter that selects `model`.
inline float modelValue(int model) {
  return static_cast<float>(model) / static_cast<float>(kModels - 1);
}

// A model's rows carry its name, as the "model" parameter shows it, for
// label: the table scripts (tools/bench_table.py, tools/bench_lv2_table.py)
// take the names from there.
inline void labelModel(benchmark::State& state, int model) {
  state.SetLabel(ModelTable[static_cast<size_t>(model)]);
}

// A deterministic test signal: a chord of decaying plucks, repeating, so
// the echoes carry real signal all the time.
inline std::vector<float> makeSignal(size_t frames, uint32_t seed) {
  std::vector<float> s(frames);
  for (size_t i = 0; i < frames; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const double t = static_cast<double>(i % 24000) / kRate;
    const double env = std::exp(-6.0 * t);
    s[i] = static_cast<float>(env * (0.3 * std::sin(2 * M_PI * 220.0 * i / kRate) +
                                     0.2 * std::sin(2 * M_PI * 331.0 * i / kRate)) +
                              0.02 * ((seed >> 8) * (1.0 / 8388608.0) - 1.0));
  }
  return s;
}

// Counters: ns_per_frame (per stereo frame, processor time) and rt_factor
// (seconds of audio per second of processor time).
inline void setCounters(benchmark::State& state, int64_t framesPerIteration) {
  const double frames = static_cast<double>(state.iterations() * framesPerIteration);
  state.counters["ns_per_frame"] =
      benchmark::Counter(frames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["rt_factor"] = benchmark::Counter(frames / kRate, benchmark::Counter::kIsRate);
}

// Two seconds of the test signal per channel and output room for it.
struct Buffers {
  explicit Buffers(size_t frames)
      : inL(makeSignal(frames, 1)), inR(makeSignal(frames, 2)), outL(frames), outR(frames) {}
  std::vector<float> inL, inR, outL, outR;
};

}  // namespace bench
