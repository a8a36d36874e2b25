// Shared pieces of the fuzz targets: an instance of the echo made in-process
// through the binding (so the sanitizers and the fuzzer's coverage see all
// of its code), a host callback that answers what the fuzzer chose, a reader
// that turns the fuzzer's bytes into host requests, and the check that turns
// a broken promise into a crash the fuzzer reports.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/orvel9.h"
#include "vst/binding.h"

namespace fuzz {

// A broken promise of the plug-in: reported like a crash, with the reason.
inline void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
  }
}

constexpr int32_t kNumParams = 9;
constexpr int32_t kDescriptorRequest = 0x4B497673;  // 'KIvs'
constexpr int32_t kMpeRequest = 0x4D504573;         // 'MPEs'

// What the host answers. One per process: the fuzz targets run one input at
// a time on one thread, and each input sets it up afresh.
struct HostAnswers {
  intptr_t version = vst2::kVstVersion;
  bool provideTime = true;
  vst2::VstTimeInfo time{};
};
inline HostAnswers& hostAnswers() {
  static HostAnswers answers;
  return answers;
}

inline intptr_t fuzzHost(vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
  HostAnswers& a = hostAnswers();
  switch (opcode) {
    case vst2::audioMasterVersion:
      return a.version;
    case vst2::audioMasterGetTime:
      return a.provideTime ? reinterpret_cast<intptr_t>(&a.time) : 0;
    default:
      return 0;
  }
}

inline kiv::Plugin* makeEcho() { return new Orvel9(); }

// One instance of the effect, closed when it goes.
class Effect {
 public:
  Effect() : effect_(kiv::vst::createEffect(&fuzzHost, &makeEcho)) {}
  ~Effect() { close(); }
  Effect(const Effect&) = delete;
  Effect& operator=(const Effect&) = delete;

  vst2::AEffect* get() const { return effect_; }
  explicit operator bool() const { return effect_ != nullptr; }

  intptr_t call(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                float opt = 0.0f) {
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
  }
  void set(int32_t index, float value) { effect_->setParameter(effect_, index, value); }
  float get(int32_t index) { return effect_->getParameter(effect_, index); }
  void process(float** in, float** out, int32_t frames) {
    effect_->processReplacing(effect_, in, out, frames);
  }
  void close() {
    if (effect_ != nullptr) {
      effect_->dispatcher(effect_, vst2::effClose, 0, 0, nullptr, 0.0f);
      effect_ = nullptr;
    }
  }
  // Makes a new instance in place of this one.
  void renew() {
    close();
    effect_ = kiv::vst::createEffect(&fuzzHost, &makeEcho);
  }

  // Every parameter holds a normalized value (NaN fails the comparison).
  void checkParameters() {
    for (int32_t p = 0; p < kNumParams; ++p) {
      const float v = get(p);
      check(v >= 0.0f && v <= 1.0f, "a parameter holds a value outside 0..1");
    }
  }

  // The saved state, copied out of the plug-in's buffer.
  std::vector<uint8_t> chunk() {
    void* data = nullptr;
    const intptr_t size = call(vst2::effGetChunk, 0, 0, &data);
    check(size >= 12 && data != nullptr, "effGetChunk gave no state");
    const auto* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
  }

 private:
  vst2::AEffect* effect_;
};

// Turns the fuzzer's bytes into choices. Once the bytes run out every
// choice is 0, so any input decodes to a finite sequence.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool empty() const { return pos_ >= size_; }
  size_t remaining() const { return empty() ? 0 : size_ - pos_; }

  uint8_t byte() { return empty() ? 0 : data_[pos_++]; }
  uint32_t u32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | byte();
    return v;
  }
  bool flag() { return (byte() & 1) != 0; }
  // An integer in lo..hi.
  int32_t range(int32_t lo, int32_t hi) {
    const auto span = static_cast<uint32_t>(static_cast<int64_t>(hi) - lo + 1);
    return static_cast<int32_t>(lo + static_cast<int64_t>(u32() % span));
  }
  template <typename T, size_t N>
  T pick(const T (&pool)[N]) {
    return pool[byte() % N];
  }
  // A float: mostly from the values that break code, sometimes raw bits.
  float value() {
    static const float pool[] = {0.0f,
                                 1.0f,
                                 0.5f,
                                 -0.5f,
                                 1.5f,
                                 0.25f,
                                 0.999f,
                                 -0.0f,
                                 std::numeric_limits<float>::quiet_NaN(),
                                 std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(),
                                 FLT_MAX,
                                 -FLT_MAX,
                                 FLT_MIN,
                                 1e-40f,
                                 1e30f,
                                 -1e30f,
                                 100.0f};
    if (byte() < 200) return pick(pool);
    const uint32_t bits = u32();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  // Bytes of the input, at most `max`.
  std::vector<uint8_t> bytes(size_t max) {
    const size_t n = std::min<size_t>(max, std::min<size_t>(byte() * 4u, remaining()));
    std::vector<uint8_t> out(data_ + pos_, data_ + pos_ + n);
    pos_ += n;
    return out;
  }
  // A zero-terminated text of the input, up to its first NUL or `max` bytes.
  std::string text(size_t max) {
    std::string s;
    while (!empty() && s.size() < max) {
      const auto c = static_cast<char>(byte());
      if (c == '\0') break;
      s.push_back(c);
    }
    return s;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Renders `frames` frames of a test signal and checks the output: every
// sample the plug-in writes is finite. Buffers are sized exactly, so the
// address sanitizer catches a write past the block.
inline void renderAndCheck(Effect& fx, int32_t frames, uint32_t seed) {
  std::vector<float> in[2], out[2];
  for (int c = 0; c < 2; ++c) {
    in[c].resize(static_cast<size_t>(frames));
    out[c].assign(static_cast<size_t>(frames), 0.0f);
    for (int32_t i = 0; i < frames; ++i) {
      seed = seed * 1664525u + 1013904223u;
      in[c][static_cast<size_t>(i)] = static_cast<float>(seed >> 8) * (1.0f / 8388608.0f) - 1.0f;
    }
  }
  float* ins[2] = {in[0].data(), in[1].data()};
  float* outs[2] = {out[0].data(), out[1].data()};
  fx.process(ins, outs, frames);
  for (int c = 0; c < 2; ++c) {
    for (float y : out[c]) check(std::isfinite(y), "a non-finite output sample");
  }
}

}  // namespace fuzz
