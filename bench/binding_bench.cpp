// What the LV2 binding costs over the VST 2.4 one: every model at 48 kHz in
// blocks of 128 frames, the built VST 2.4 library driven through
// processReplacing as a host calls it and the built LV2 module driven
// through its lv2_descriptor as a host calls run, with the same settings and
// the same signal as the VST 2.4 measurement of orvel9_bench. Each block of
// the LV2 run starts with an empty atom sequence on the time port, as a host
// writes one every cycle.
//
// Run with random interleaving (tools/bench_lv2.sh does) so that a burst of
// load from elsewhere falls on both bindings alike; the ratio of the two
// medians of a model is the binding's overhead.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_signal.h"
#include "host/vsthost.h"

namespace {

using bench::Buffers;
using bench::kModels;
using bench::kRate;
using bench::labelModel;
using bench::modelValue;
using bench::setCounters;

constexpr int kBlock = 128;

// The settings of the VST 2.4 measurement, as plain values per control
// port: model, sync off, division 1/8, 380 ms, repeats 50, tweak 60,
// tweez 40, mix 50, output 0 dB.
std::vector<float> controlValues(int model) {
  return {static_cast<float>(model), 0.0f, 7.0f, 380.0f, 50.0f, 60.0f, 40.0f, 50.0f, 0.0f};
}

// A host's URID map: a table, filled before the audio thread runs.
struct UridMap {
  std::map<std::string, LV2_URID> ids;
  LV2_URID_Map map{this, &UridMap::mapUri};
  LV2_Feature feature{LV2_URID__map, &map};

  static LV2_URID mapUri(LV2_URID_Map_Handle handle, const char* uri) {
    auto& ids = static_cast<UridMap*>(handle)->ids;
    auto it = ids.find(uri);
    if (it != ids.end()) return it->second;
    const LV2_URID id = static_cast<LV2_URID>(ids.size() + 1);
    ids.emplace(uri, id);
    return id;
  }
};

// The module, opened once for the process.
const LV2_Descriptor* lv2Descriptor() {
  static const LV2_Descriptor* descriptor = [] {
    void* module = dlopen(ORVEL9_LV2_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      std::fprintf(stderr, "cannot load %s: %s\n", ORVEL9_LV2_MODULE, dlerror());
      return static_cast<const LV2_Descriptor*>(nullptr);
    }
    auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(module, "lv2_descriptor"));
    return entry ? entry(0) : nullptr;
  }();
  return descriptor;
}

// One activated instance of the LV2 module with its ports connected.
class Lv2Instance {
 public:
  Lv2Instance(const LV2_Descriptor* d, int model) : d_(d), controls_(controlValues(model)) {
    const LV2_Feature* features[] = {&urids_.feature, nullptr};
    sequenceType_ = UridMap::mapUri(&urids_, LV2_ATOM__Sequence);
    handle_ = d_->instantiate(d_, kRate, ORVEL9_LV2_BUNDLE, features);
    if (!handle_) return;
    for (uint32_t p = 0; p < controls_.size(); ++p) d_->connect_port(handle_, p, &controls_[p]);
    d_->connect_port(handle_, kTimePort, &sequence_);
    d_->activate(handle_);
  }
  ~Lv2Instance() {
    if (handle_) {
      d_->deactivate(handle_);
      d_->cleanup(handle_);
    }
  }
  Lv2Instance(const Lv2Instance&) = delete;
  Lv2Instance& operator=(const Lv2Instance&) = delete;

  bool ok() const { return handle_ != nullptr; }

  // The host's part of a cycle: audio buffers for this block, an empty
  // sequence on the time port, run.
  void run(float* inL, float* inR, float* outL, float* outR, uint32_t frames) {
    d_->connect_port(handle_, 9, inL);
    d_->connect_port(handle_, 10, inR);
    d_->connect_port(handle_, 11, outL);
    d_->connect_port(handle_, 12, outR);
    sequence_.header.atom.size = sizeof(LV2_Atom_Sequence_Body);
    sequence_.header.atom.type = sequenceType_;
    sequence_.header.body.unit = 0;
    sequence_.header.body.pad = 0;
    d_->run(handle_, frames);
  }

 private:
  static constexpr uint32_t kTimePort = 13;
  const LV2_Descriptor* d_;
  UridMap urids_;
  std::vector<float> controls_;
  struct {
    LV2_Atom_Sequence header;
    uint8_t room[1024];
  } sequence_{};
  LV2_URID sequenceType_ = 0;
  LV2_Handle handle_ = nullptr;
};

void BM_Lv2Run(benchmark::State& state) {
  const int model = static_cast<int>(state.range(0));
  const LV2_Descriptor* d = lv2Descriptor();
  if (!d) {
    state.SkipWithError("LV2 module does not load");
    return;
  }
  Lv2Instance inst(d, model);
  if (!inst.ok()) {
    state.SkipWithError("LV2 module does not instantiate");
    return;
  }
  Buffers b(static_cast<size_t>(kRate) * 2);
  size_t offset = 0;
  auto run = [&]() {
    if (offset + kBlock > b.inL.size()) offset = 0;
    inst.run(b.inL.data() + offset, b.inR.data() + offset, b.outL.data() + offset,
             b.outR.data() + offset, kBlock);
    offset += kBlock;
  };
  for (int i = 0; i < static_cast<int>(kRate) / kBlock; ++i) run();
  for (auto _ : state) {
    run();
    benchmark::ClobberMemory();
  }
  setCounters(state, kBlock);
  labelModel(state, model);
}

// The VST 2.4 library exactly as orvel9_bench's processReplacing benchmark
// drives it.
void BM_Vst2ProcessReplacing(benchmark::State& state) {
  const int model = static_cast<int>(state.range(0));
  std::string error;
  auto lib = host::Library::open(ORVEL9_PLUGIN_PATH, &error);
  if (!lib) {
    state.SkipWithError("VST 2.4 plug-in does not load");
    return;
  }
  auto inst = host::Instance::create(lib);
  inst->setSampleRate(static_cast<float>(kRate));
  inst->setBlockSize(kBlock);
  inst->setParameter(0, modelValue(model));
  inst->setParameter(1, 0.0f);
  inst->string2Parameter(3, "380");
  inst->string2Parameter(4, "50");
  inst->string2Parameter(5, "60");
  inst->string2Parameter(6, "40");
  inst->string2Parameter(7, "50");
  inst->resume();
  Buffers b(static_cast<size_t>(kRate) * 2);
  size_t offset = 0;
  auto run = [&]() {
    if (offset + kBlock > b.inL.size()) offset = 0;
    float* in[2] = {b.inL.data() + offset, b.inR.data() + offset};
    float* out[2] = {b.outL.data() + offset, b.outR.data() + offset};
    inst->processReplacing(in, out, kBlock);
    offset += kBlock;
  };
  for (int i = 0; i < static_cast<int>(kRate) / kBlock; ++i) run();
  for (auto _ : state) {
    run();
    benchmark::ClobberMemory();
  }
  setCounters(state, kBlock);
  labelModel(state, model);
}

BENCHMARK(BM_Vst2ProcessReplacing)->DenseRange(0, kModels - 1);
BENCHMARK(BM_Lv2Run)->DenseRange(0, kModels - 1);

}  // namespace

BENCHMARK_MAIN();
