// The engine's lanes: both channels of one frame side by side in a Pair
// (lane 0 the left, lane 1 the right), four frames of one channel in a Quad.
// The types and their operations are the framework's (framework/simd/), one
// file per instruction set; each lane gets exactly the IEEE operation the
// one-channel code would do, so a lane's results are bit for bit those of
// the one-channel code. Here: the names the engine uses for them, and the
// few helpers over frames the engine builds from them.
// [any thread]
#pragma once

#include <cstdint>
#include <cstring>

#include "framework/simd/lanes.h"

namespace echo {

using kiv::simd::Pair;
using kiv::simd::PairMask;
using kiv::simd::Quad;
using kiv::simd::QuadInts;

using kiv::simd::addInterleaved;
using kiv::simd::anyLane;
using kiv::simd::atLeastNonNegative;
using kiv::simd::bitsOf;
using kiv::simd::bothComputed;
using kiv::simd::clampOf;
using kiv::simd::floatOf;
using kiv::simd::floatsOf;
using kiv::simd::floorFloat;
using kiv::simd::floorOf;
using kiv::simd::fmaOf;
using kiv::simd::kFourFrameReads;
using kiv::simd::kFourLaneSines;
using kiv::simd::largerOf;
using kiv::simd::limitedToUnit;
using kiv::simd::loadColumn;
using kiv::simd::loadDeinterleaved;
using kiv::simd::magnitudeOf;
using kiv::simd::maxOf;
using kiv::simd::minOf;
using kiv::simd::reversedOf;
using kiv::simd::select;
using kiv::simd::selectAbove;
using kiv::simd::signedOne;
using kiv::simd::store;
using kiv::simd::storeInterleaved;
using kiv::simd::truncatedOf;

// The older spellings, each the plain operation now.
[[gnu::always_inline]] inline Pair pairOf(float left, float right) { return Pair(left, right); }
[[gnu::always_inline]] inline Quad quadOf(float x) { return Quad(x); }
[[gnu::always_inline]] inline QuadInts quadOf(int32_t x) { return QuadInts(x); }
template <typename T>
[[gnu::always_inline]] inline T splat(float x) {
  return T(x);
}
[[gnu::always_inline]] inline Pair loadPair(const float* p) { return Pair::load(p); }
[[gnu::always_inline]] inline void storePair(float* p, Pair w) { store(p, w); }
[[gnu::always_inline]] inline Quad loadQuad(const float* p) { return Quad::load(p); }
[[gnu::always_inline]] inline void storeQuad(float* p, Quad q) { store(p, q); }
template <typename T>
[[gnu::always_inline]] inline T differenceOf(T a, T b) {
  return a - b;
}
template <typename T>
[[gnu::always_inline]] inline T productOf(T a, T b) {
  return a * b;
}
template <typename T>
[[gnu::always_inline]] inline T sumOf(T a, T b) {
  return a + b;
}
[[gnu::always_inline]] inline Quad quotientOf(Quad a, float b) { return a / b; }

// Frames 0 .. frames - 1 of two channels side by side: out[i] holds
// frame i of the left and of the right channel. Four frames at a time, two
// loads and a store of both registers interleaved (no arithmetic, so
// nothing to round).
inline void interleave(const float* left, const float* right, int32_t frames, float (*out)[2]) {
  int32_t i = 0;
  for (; i + 4 <= frames; i += 4)
    storeInterleaved(out + i, Quad::load(left + i), Quad::load(right + i));
  for (; i < frames; ++i) out[i][0] = left[i], out[i][1] = right[i];
}

// Each lane as it is where it holds a finite float, else 0 (the test on the
// magnitude's bits: above the largest finite float's are the infinity's
// and every NaN's).
[[gnu::always_inline]] inline Quad finiteOrZero(Quad x) {
  const QuadInts bits = bitsOf(x);
  return floatsOf(bits & ((bits & 0x7fffffff) <= 0x7f7fffff));
}

// Both lanes as they are where they hold a finite float, else 0 (a NaN
// fails the comparison).
[[gnu::always_inline]] inline Pair finiteOrZero(Pair x) {
  constexpr float kLargestFinite = 3.40282347e38f;
  return select(magnitudeOf(x) <= Pair(kLargestFinite), x, Pair(0.0f));
}

}  // namespace echo
