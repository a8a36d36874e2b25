// The input of a chunk as the engine takes it: whether a run of samples is
// ordinary (finite and bounded), the chunk's input and dry channels read in
// place or made in its stores, and the input follower of the models whose
// voices do not run it.
// Included by dispatch.cpp alone, in an unnamed namespace: each pass is
// specialised for its one caller there, as one translation unit's own
// functions.
// [audio thread]
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/block.h"
#include "engine/dsp.h"

namespace echo {
namespace {

// What a null input channel reads.
constexpr float kSilence[kChunkFrames] = {};

// The input of one chunk as the engine takes it: the dry path gets a sample
// as it is (a non-finite one as 0), the engine bounded as well, so no state
// can overflow. A chunk of ordinary samples (nearly every one) is both as it
// stands and is read where the host put it; otherwise the two versions are
// made in the chunk's stores. A null channel reads as silence. A host hands
// either the same buffer for input and output (processing in place) or
// separate ones: every pass reads a frame's input before the mix pass writes
// that frame's output. (Only buffers overlapping at an offset, which no host
// hands, could tell the chunked reads from frame-by-frame ones.) The control
// pass has already looked at every sample: `ordinary` says what it found.
template <class Shape, class Part>
void takeInput(const float* const (&channels)[2], const bool (&ordinary)[2], int32_t first,
               ChunkControls<Shape, Part>& cc) {
  // Channel by channel, each written out (the channel a constant).
  auto take = [&](int32_t ch) __attribute__((always_inline)) {
    if (!channels[ch]) {
      cc.input[ch] = cc.dry[ch] = kSilence;
      return;
    }
    const float* const in = channels[ch] + first;
    if (ordinary[ch]) {
      cc.input[ch] = cc.dry[ch] = in;
      return;
    }
    float* const x = cc.inputStore[ch];
    float* const dry = cc.dryStore[ch];
    for (int32_t i = 0; i < cc.frames; ++i) {
      dry[i] = finiteOrZero(in[i]);
      x[i] = boundInput(dry[i]);
    }
    cc.input[ch] = x;
    cc.dry[ch] = dry;
  };
  take(0);
  take(1);
}

// |x| of an input sample as the engine takes it (bounded, a non-finite one
// as 0), without making it first.
[[gnu::always_inline]] inline float inputMagnitude(float sample) {
  const float m = std::fabs(sample);
  if (m <= kInputLimit) return m;
  return std::isfinite(sample) ? kInputLimit : 0.0f;
}

// True when every sample of the run is finite and within +-kInputLimit:
// then the engine takes the run as it stands. Four frames at a time, on the
// magnitudes' bits (a finite float's magnitude orders as its bits do; every
// NaN's bits lie above the infinity's, so a NaN fails as it fails the
// comparison).
inline bool ordinaryRun(const float* in, int32_t frames) {
  constexpr int32_t kMagnitude = 0x7fffffff;
  constexpr int32_t kLimitBits = 0x71800000;  // kInputLimit, 2^100
  static_assert(kInputLimit == 0x1p100f, "kLimitBits holds the bits of 2^100");
  int32_t i = 0;
  QuadInts all = quadOf(-1);
  for (; i + 4 <= frames; i += 4) {
    const QuadInts bits = bitsOf(loadQuad(in + i));
    all &= (bits & kMagnitude) <= kLimitBits;
  }
  bool ordinary = !anyLane(~all);
  for (; i < frames; ++i) ordinary &= std::fabs(in[i]) <= kInputLimit;
  return ordinary;
}

// Both channels' ordinaryRun; a run of one to three frames (a short block,
// or a block's last) in one loop over both.
inline void ordinaryRuns(const float* inL, const float* inR, int32_t frames, bool (&ordinary)[2]) {
  if (frames >= 4) {
    ordinary[0] = ordinaryRun(inL, frames);
    ordinary[1] = ordinaryRun(inR, frames);
    return;
  }
  bool left = true, right = true;
  for (int32_t i = 0; i < frames; ++i) {
    left &= std::fabs(inL[i]) <= kInputLimit;
    right &= std::fabs(inR[i]) <= kInputLimit;
  }
  ordinary[0] = left;
  ordinary[1] = right;
}

// The input follower over a chunk, for the models whose voices do not run
// it; the magnitudes as the engine takes the input.
inline float followChunk(float envelope, const float* inL, const float* inR, bool ordinary,
                         int32_t frames) {
  if (ordinary) {
    for (int32_t i = 0; i < frames; ++i) {
      envelope = followInput(envelope, std::fabs(inL[i]), std::fabs(inR[i]));
    }
  } else {
    for (int32_t i = 0; i < frames; ++i) {
      envelope = followInput(envelope, inputMagnitude(inL[i]), inputMagnitude(inR[i]));
    }
  }
  return envelope;
}

}  // namespace
}  // namespace echo
