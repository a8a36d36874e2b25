// The delay memory's sizing: ring buffers of a power-of-two length, made
// for a rate before anything of a voice changes (so a failed allocation
// leaves it as it was), then committed; and the prepare and reset protocol
// a model's own per-voice state (M::Voice) follows.
// [prepare: allocates; reset: allocation-free]
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace echo {

// The smallest ring buffer, samples.
constexpr int32_t kMinRingLength = 16;

inline int32_t powerOfTwoAtLeast(int32_t samples) {
  int32_t length = kMinRingLength;
  while (length < samples) length *= 2;
  return length;
}

// A buffer of `size` zeros for `buffer`: the same size is cleared in place,
// another size is allocated afresh into `fresh`. Throws on allocation
// failure with `buffer` unchanged.
inline void zeroedBuffer(std::vector<float>& buffer, std::vector<float>& fresh, size_t size) {
  if (buffer.size() == size) {
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    fresh.clear();
    return;
  }
  std::vector<float>(size, 0.0f).swap(fresh);
}

// `buffer` becomes the fresh one, where zeroedBuffer made one.
inline void commit(std::vector<float>& buffer, std::vector<float>& fresh) {
  if (!fresh.empty()) {
    buffer.swap(fresh);
    std::vector<float>().swap(fresh);
  }
}

inline void clear(std::vector<float>& buffer) { std::fill(buffer.begin(), buffer.end(), 0.0f); }

// What prepare hands each voice's state: the rate and the longest delay.
struct VoiceSizes {
  double rate;       // Hz, as the effect uses it
  int32_t maxDelay;  // samples
};

// A model's per-voice state (M::Voice) answers, besides its fields:
//   Fresh fresh(const VoiceSizes&)        its memory for the sizes, zeroed in
//                                         place where the size stays, else made
//                                         anew, no field changed (may throw)
//   void take(Fresh&) noexcept            commits it; starts afresh what a
//                                         new size invalidates
//   void reset() noexcept                 clears it (the effect's reset)
//   bool ready(const VoiceSizes&) const   its memory has the promised sizes
// A state without memory derives from this.
struct VoiceWithoutMemory {
  struct Fresh {};
  Fresh fresh(const VoiceSizes& /*sizes*/) { return {}; }
  void take(Fresh& /*fresh*/) noexcept {}
  bool ready(const VoiceSizes& /*sizes*/) const { return true; }
};

}  // namespace echo
