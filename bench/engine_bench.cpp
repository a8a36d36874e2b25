// Cost of the echo engine: every model at 48 kHz in blocks of 32, 128 and
// 512 frames, in steady state, directly through process() and through the
// plug-in's processReplacing as a host calls it; a bare stereo delay line as
// the baseline in the same run; echoes decayed into silence and a signal in
// the subnormal range next to normal signal; memory per instance after
// prepare.
//
// Counters: ns_per_frame (per stereo frame, processor time) and rt_factor
// (seconds of audio per second of processor time). tools/bench.sh runs this
// and prints the table with the ratios to the baseline.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "bench/bench_signal.h"
#include "engine/models.h"
#include "engine/orvel9.h"
#include "host/vsthost.h"

namespace {

using bench::Buffers;
using bench::kModels;
using bench::kRate;
using bench::labelModel;
using bench::modelValue;
using bench::setCounters;

// Whether a model's steady-state sound takes a sine of a moving phase (its
// read position or its shifter's window moves): the table's targets differ
// by it. Written into the JSON output as the counter moving_sine.
template <class... Ms>
constexpr std::array<bool, sizeof...(Ms)> movingSinesOf(echo::ModelList<Ms...>) {
  return {(Ms::kTraits.modulation != echo::Modulation::kNone)...};
}
constexpr auto kMovingSine = movingSinesOf(echo::Models{});

// Flush-to-zero as the block driver sets it, for the direct process() runs.
class FlushToZero {
 public:
  FlushToZero() {
#if defined(__x86_64__)
    saved_ = _mm_getcsr();
    _mm_setcsr(saved_ | 0x8040);
#endif
  }
  ~FlushToZero() {
#if defined(__x86_64__)
    _mm_setcsr(saved_);
#endif
  }

 private:
  unsigned saved_ = 0;
};

// Engine parameters as plain values: model, sync off, 380 ms, repeats 50,
// tweak/tweez 60/40 (pitch echo an octave up at tweak 1 would settle the
// same), mix 50.
void configure(kiv::Plugin& fx, int model) {
  fx.setParamPlain(0, static_cast<float>(model));
  fx.setParamPlain(1, 0.0f);
  fx.setParamPlain(3, 380.0f);
  fx.setParamPlain(4, 50.0f);
  fx.setParamPlain(5, 60.0f);
  fx.setParamPlain(6, 40.0f);
  fx.setParamPlain(7, 50.0f);
}

// Runs `frames` of signal through process() in blocks of `block`, starting
// at `offset` in the signal (wrapping).
void runProcess(kiv::Plugin& fx, Buffers& b, int block, size_t& offset) {
  const size_t n = b.inL.size();
  if (offset + static_cast<size_t>(block) > n) offset = 0;
  float* in[2] = {b.inL.data() + offset, b.inR.data() + offset};
  float* out[2] = {b.outL.data() + offset, b.outR.data() + offset};
  kiv::ProcessBlock pb;
  pb.inputs = in;
  pb.outputs = out;
  pb.numInputs = 2;
  pb.numOutputs = 2;
  pb.numFrames = block;
  pb.sampleRate = kRate;
  pb.tempo = 120.0;
  fx.process(pb);
  offset += static_cast<size_t>(block);
}

void BM_Process(benchmark::State& state) {
  const int model = static_cast<int>(state.range(0));
  const int block = static_cast<int>(state.range(1));
  FlushToZero ftz;
  auto fx = std::make_unique<Orvel9>();
  kiv::Plugin& p = *fx;
  configure(p, model);
  p.prepare(kRate, block);
  p.reset();
  Buffers b(static_cast<size_t>(kRate) * 2);
  size_t offset = 0;
  for (int i = 0; i < static_cast<int>(kRate) / block; ++i) runProcess(p, b, block, offset);
  for (auto _ : state) {
    runProcess(p, b, block, offset);
    benchmark::ClobberMemory();
  }
  setCounters(state, block);
  labelModel(state, model);
  state.counters["moving_sine"] = kMovingSine[static_cast<size_t>(model)] ? 1.0 : 0.0;
}

// The whole plug-in as a host drives it.
std::shared_ptr<host::Library> plugin() {
  std::string error;
  auto lib = host::Library::open(ORVEL9_PLUGIN_PATH, &error);
  if (!lib) fprintf(stderr, "cannot load %s: %s\n", ORVEL9_PLUGIN_PATH, error.c_str());
  return lib;
}

// One resumed instance of the plug-in at 48 kHz with the settings of
// configure(), sent as a host sends them, and the given delay time; null
// (and the benchmark marked as failed) when the plug-in does not load.
std::unique_ptr<host::Instance> openInstance(benchmark::State& state, int model, int block,
                                             const char* timeMs) {
  auto lib = plugin();
  if (!lib) {
    state.SkipWithError("plug-in does not load");
    return nullptr;
  }
  auto inst = host::Instance::create(lib);
  inst->setSampleRate(static_cast<float>(kRate));
  inst->setBlockSize(block);
  inst->setParameter(0, modelValue(model));
  inst->setParameter(1, 0.0f);
  inst->string2Parameter(3, timeMs);
  inst->string2Parameter(4, "50");
  inst->string2Parameter(5, "60");
  inst->string2Parameter(6, "40");
  inst->string2Parameter(7, "50");
  inst->resume();
  return inst;
}

void BM_ProcessReplacing(benchmark::State& state) {
  const int model = static_cast<int>(state.range(0));
  const int block = static_cast<int>(state.range(1));
  auto inst = openInstance(state, model, block, "380");
  if (!inst) return;
  Buffers b(static_cast<size_t>(kRate) * 2);
  size_t offset = 0;
  auto run = [&]() {
    if (offset + static_cast<size_t>(block) > b.inL.size()) offset = 0;
    float* in[2] = {b.inL.data() + offset, b.inR.data() + offset};
    float* out[2] = {b.outL.data() + offset, b.outR.data() + offset};
    inst->processReplacing(in, out, block);
    offset += static_cast<size_t>(block);
  };
  for (int i = 0; i < static_cast<int>(kRate) / block; ++i) run();
  for (auto _ : state) {
    run();
    benchmark::ClobberMemory();
  }
  setCounters(state, block);
  labelModel(state, model);
}

// Baseline: a bare stereo delay line, one linearly interpolated read, one
// write and a dry/wet mix per channel per frame.
void BM_Baseline(benchmark::State& state) {
  const int block = static_cast<int>(state.range(0));
  constexpr int kSize = 131072;
  std::vector<float> line[2] = {std::vector<float>(kSize), std::vector<float>(kSize)};
  int writePos = 0;
  const float delay = 380.0f * 0.001f * static_cast<float>(kRate) + 0.37f;
  const float feedback = 0.5f, wet = 0.5f;
  Buffers b(static_cast<size_t>(kRate) * 2);
  size_t offset = 0;
  auto run = [&]() {
    if (offset + static_cast<size_t>(block) > b.inL.size()) offset = 0;
    const float* in[2] = {b.inL.data() + offset, b.inR.data() + offset};
    float* out[2] = {b.outL.data() + offset, b.outR.data() + offset};
    const int n = static_cast<int>(delay);
    const float f = delay - static_cast<float>(n);
    for (int i = 0; i < block; ++i) {
      for (int c = 0; c < 2; ++c) {
        const float* buf = line[c].data();
        const int j = (writePos - n) & (kSize - 1);
        const int k = (j - 1) & (kSize - 1);
        const float r = std::fma(f, buf[k] - buf[j], buf[j]);
        line[c][static_cast<size_t>(writePos)] = std::fma(feedback, r, in[c][i]);
        out[c][i] = std::fma(wet, r, in[c][i]);
      }
      writePos = (writePos + 1) & (kSize - 1);
    }
    offset += static_cast<size_t>(block);
  };
  for (int i = 0; i < static_cast<int>(kRate) / block; ++i) run();
  for (auto _ : state) {
    run();
    benchmark::ClobberMemory();
  }
  setCounters(state, block);
}

// Echoes into silence next to normal signal, through processReplacing,
// where the driver sets flush-to-zero. Arg 1 is the kind of input, all at
// time 50 ms and repeats 50 so tails are short:
//   0  the test signal (normal levels);
//   1  silence after 10 s of decay: the tails have died away through the
//      subnormal range to exact zeros;
//   2  the test signal at 1e-35 (700 dB down, a few hundred times the
//      smallest normal float), so that the products in the filters, the
//      interpolation, the feedback and the cubic terms fall into the
//      subnormal range all the time: the case flush-to-zero is there for.
enum DecayKind { kNormal = 0, kSilence = 1, kSubnormal = 2 };

void BM_Decay(benchmark::State& state) {
  const int model = static_cast<int>(state.range(0));
  const auto kind = static_cast<DecayKind>(state.range(1));
  const int block = 128;
  auto inst = openInstance(state, model, block, "50");
  if (!inst) return;
  Buffers b(static_cast<size_t>(kRate) * 2);
  if (kind == kSubnormal) {
    for (float& x : b.inL) x *= 1e-35f;
    for (float& x : b.inR) x *= 1e-35f;
  }
  std::vector<float> zeros(static_cast<size_t>(block), 0.0f);
  size_t offset = 0;
  auto run = [&](bool quiet) {
    if (offset + static_cast<size_t>(block) > b.inL.size()) offset = 0;
    float* in[2] = {quiet ? zeros.data() : b.inL.data() + offset,
                    quiet ? zeros.data() : b.inR.data() + offset};
    float* out[2] = {b.outL.data() + offset, b.outR.data() + offset};
    inst->processReplacing(in, out, block);
    offset += static_cast<size_t>(block);
  };
  for (int i = 0; i < static_cast<int>(kRate) / block; ++i) run(false);
  if (kind == kSilence)
    for (int i = 0; i < 10 * static_cast<int>(kRate) / block; ++i) run(true);
  for (auto _ : state) {
    run(kind == kSilence);
    benchmark::ClobberMemory();
  }
  setCounters(state, block);
  labelModel(state, model);
}

// Heap in use by one instance after prepare, in bytes.
void BM_MemoryPerInstance(benchmark::State& state) {
  const double rate = static_cast<double>(state.range(0));
  size_t bytes = 0;
  for (auto _ : state) {
    malloc_trim(0);
    const struct mallinfo2 before = mallinfo2();
    auto fx = std::make_unique<Orvel9>();
    kiv::Plugin& p = *fx;
    p.prepare(rate, 512);
    p.reset();
    const struct mallinfo2 after = mallinfo2();
    bytes = (after.uordblks + after.hblkhd) - (before.uordblks + before.hblkhd);
    benchmark::DoNotOptimize(fx.get());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

void modelsAndBlocks(benchmark::internal::Benchmark* b) {
  for (int model = 0; model < kModels; ++model)
    for (int block : {32, 128, 512}) b->Args({model, block});
}

BENCHMARK(BM_Baseline)->Arg(32)->Arg(128)->Arg(512);
BENCHMARK(BM_Process)->Apply(modelsAndBlocks);
BENCHMARK(BM_ProcessReplacing)->Apply(modelsAndBlocks);
BENCHMARK(BM_Decay)->ArgsProduct({benchmark::CreateDenseRange(0, kModels - 1, 1), {0, 1, 2}});
BENCHMARK(BM_MemoryPerInstance)->Arg(48000)->Arg(96000)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
