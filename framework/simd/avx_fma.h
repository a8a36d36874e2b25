// The lane types on x86-64 with AVX and FMA3 (the build compiles with
// -mfma): every type is one 128-bit register. Include framework/simd/lanes.h,
// not this file.
//
// Sums, differences, products, quotients, comparisons and choices are GCC's
// vector operators on __m128, which is how the compiler's own headers define
// _mm_add_ps and the others, so each is the one SSE/AVX instruction; the
// fused step, the floor, the limits, the shuffles and the lane test are the
// intrinsics. Both units are IEEE and honour FTZ/DAZ.
//
// A Pair uses lanes 0 and 1; lanes 2 and 3 repeat them, so they never hold
// anything the real lanes would not (no stray subnormal, no division by
// zero). Loading and storing a Pair moves 64 bits.
//
// The counts below are instructions per stereo frame at blocks of 128
// (tools/count-instructions.sh), compiled by GCC 12.2.
// [any thread]
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "framework/simd/quad_ints.h"

namespace kiv::simd {

struct PairMask {
  isa::Ints4 v;  // all ones where true
  [[gnu::always_inline]] friend PairMask operator&(PairMask a, PairMask b) { return {a.v & b.v}; }
  [[gnu::always_inline]] friend PairMask operator|(PairMask a, PairMask b) { return {a.v | b.v}; }
  [[gnu::always_inline]] friend PairMask operator~(PairMask a) { return {~a.v}; }
};

struct Pair {
  __m128 v;
  Pair() = default;
  [[gnu::always_inline]] Pair(float x) : v(_mm_set1_ps(x)) {}
  [[gnu::always_inline]] Pair(float left, float right) : v(__m128{left, right, left, right}) {}
  [[gnu::always_inline]] explicit Pair(__m128 x) : v(x) {}
  [[gnu::always_inline]] float operator[](int32_t i) const { return v[i]; }

  // The frame at p[0], p[1], its lanes repeated: one 64-bit load (movddup).
  // (Built from the two floats instead, "Digital" 77.7 against 72.6, "Lo-Res"
  // 93.6 against 88.6, "Tube Echo" 149.7 against 146.6.)
  [[gnu::always_inline]] static Pair load(const float* p) {
    double both;
    std::memcpy(&both, p, sizeof both);
    return Pair(_mm_castpd_ps(_mm_set1_pd(both)));
  }
  // *left and *right side by side, each loaded into its lane.
  [[gnu::always_inline]] static Pair loadTwo(const float* left, const float* right) {
    return Pair(*left, *right);
  }

  [[gnu::always_inline]] friend Pair operator+(Pair a, Pair b) { return Pair(a.v + b.v); }
  [[gnu::always_inline]] friend Pair operator-(Pair a, Pair b) { return Pair(a.v - b.v); }
  [[gnu::always_inline]] friend Pair operator*(Pair a, Pair b) { return Pair(a.v * b.v); }
  [[gnu::always_inline]] friend Pair operator/(Pair a, Pair b) { return Pair(a.v / b.v); }
  [[gnu::always_inline]] friend Pair operator-(Pair a) { return Pair(-a.v); }
  [[gnu::always_inline]] friend PairMask operator<(Pair a, Pair b) { return {a.v < b.v}; }
  [[gnu::always_inline]] friend PairMask operator<=(Pair a, Pair b) { return {a.v <= b.v}; }
  [[gnu::always_inline]] friend PairMask operator>(Pair a, Pair b) { return {a.v > b.v}; }
  [[gnu::always_inline]] friend PairMask operator>=(Pair a, Pair b) { return {a.v >= b.v}; }
  [[gnu::always_inline]] friend PairMask operator==(Pair a, Pair b) { return {a.v == b.v}; }
  [[gnu::always_inline]] friend PairMask operator!=(Pair a, Pair b) { return {a.v != b.v}; }
};

// The two lanes to p[0], p[1]: one 64-bit store.
[[gnu::always_inline]] inline void store(float* p, Pair w) {
  _mm_storel_pi(reinterpret_cast<__m64*>(p), w.v);
}

struct Quad {
  __m128 v;
  Quad() = default;
  [[gnu::always_inline]] Quad(float x) : v(_mm_set1_ps(x)) {}
  [[gnu::always_inline]] Quad(float a, float b, float c, float d) : v(__m128{a, b, c, d}) {}
  [[gnu::always_inline]] explicit Quad(__m128 x) : v(x) {}
  [[gnu::always_inline]] float operator[](int32_t i) const { return v[i]; }

  [[gnu::always_inline]] static Quad load(const float* p) { return Quad(_mm_loadu_ps(p)); }

  [[gnu::always_inline]] friend Quad operator+(Quad a, Quad b) { return Quad(a.v + b.v); }
  [[gnu::always_inline]] friend Quad operator-(Quad a, Quad b) { return Quad(a.v - b.v); }
  [[gnu::always_inline]] friend Quad operator*(Quad a, Quad b) { return Quad(a.v * b.v); }
  [[gnu::always_inline]] friend Quad operator/(Quad a, Quad b) { return Quad(a.v / b.v); }
  [[gnu::always_inline]] friend Quad operator-(Quad a) { return Quad(-a.v); }
  [[gnu::always_inline]] friend QuadInts operator<(Quad a, Quad b) { return QuadInts(a.v < b.v); }
  [[gnu::always_inline]] friend QuadInts operator<=(Quad a, Quad b) { return QuadInts(a.v <= b.v); }
  [[gnu::always_inline]] friend QuadInts operator>(Quad a, Quad b) { return QuadInts(a.v > b.v); }
  [[gnu::always_inline]] friend QuadInts operator>=(Quad a, Quad b) { return QuadInts(a.v >= b.v); }
  [[gnu::always_inline]] friend QuadInts operator==(Quad a, Quad b) { return QuadInts(a.v == b.v); }
  [[gnu::always_inline]] friend QuadInts operator!=(Quad a, Quad b) { return QuadInts(a.v != b.v); }
};

[[gnu::always_inline]] inline void store(float* p, Quad q) { _mm_storeu_ps(p, q.v); }

[[gnu::always_inline]] inline Pair select(PairMask m, Pair a, Pair b) {
  return Pair(m.v ? a.v : b.v);
}
[[gnu::always_inline]] inline Quad select(QuadInts m, Quad a, Quad b) {
  return Quad(m.v ? a.v : b.v);
}

[[gnu::always_inline]] inline Pair fmaOf(Pair a, Pair b, Pair c) {
  return Pair(_mm_fmadd_ps(a.v, b.v, c.v));
}
[[gnu::always_inline]] inline Quad fmaOf(Quad a, Quad b, Quad c) {
  return Quad(_mm_fmadd_ps(a.v, b.v, c.v));
}

// SSE4.1's round toward minus infinity: the instruction floorf itself
// becomes here.
[[gnu::always_inline]] inline Pair floorOf(Pair a) { return Pair(_mm_floor_ps(a.v)); }
[[gnu::always_inline]] inline Quad floorOf(Quad a) { return Quad(_mm_floor_ps(a.v)); }

// minps and maxps take their second operand where either is a NaN or both
// are zeros; a < b ? a : b and a > b ? a : b.
[[gnu::always_inline]] inline Pair minOf(Pair a, Pair b) { return Pair(_mm_min_ps(a.v, b.v)); }
[[gnu::always_inline]] inline Pair maxOf(Pair a, Pair b) { return Pair(_mm_max_ps(a.v, b.v)); }
[[gnu::always_inline]] inline Quad minOf(Quad a, Quad b) { return Quad(_mm_min_ps(a.v, b.v)); }
[[gnu::always_inline]] inline Quad maxOf(Quad a, Quad b) { return Quad(_mm_max_ps(a.v, b.v)); }

// The limits with x as the second operand of both, so that a NaN in is the
// NaN out.
[[gnu::always_inline]] inline Pair clampOf(Pair x, Pair lo, Pair hi) {
  return Pair(_mm_min_ps(hi.v, _mm_max_ps(lo.v, x.v)));
}
[[gnu::always_inline]] inline Quad clampOf(Quad x, Quad lo, Quad hi) {
  return Quad(_mm_min_ps(hi.v, _mm_max_ps(lo.v, x.v)));
}

// |x|, and 1 with the sign of x: the sign bit cleared, or kept on a 1.
[[gnu::always_inline]] inline Pair magnitudeOf(Pair x) {
  return Pair(_mm_andnot_ps(_mm_set1_ps(-0.0f), x.v));
}
[[gnu::always_inline]] inline Pair signedOne(Pair x) {
  return Pair(_mm_or_ps(_mm_and_ps(_mm_set1_ps(-0.0f), x.v), _mm_set1_ps(1.0f)));
}
[[gnu::always_inline]] inline Quad magnitudeOf(Quad x) {
  return Quad(_mm_andnot_ps(_mm_set1_ps(-0.0f), x.v));
}
[[gnu::always_inline]] inline Quad signedOne(Quad x) {
  return Quad(_mm_or_ps(_mm_and_ps(_mm_set1_ps(-0.0f), x.v), _mm_set1_ps(1.0f)));
}

// x >= limit for lanes that are numbers not below +0 (a phase and its
// wrap).
[[gnu::always_inline]] inline QuadInts atLeastNonNegative(Quad x, Quad limit) { return x >= limit; }

// Toward zero to integers, and integers to floats (cvttps2dq, cvtdq2ps).
[[gnu::always_inline]] inline QuadInts truncatedOf(Quad x) {
  return QuadInts(__builtin_convertvector(x.v, isa::Ints4));
}
[[gnu::always_inline]] inline Quad floatOf(QuadInts x) {
  return Quad(__builtin_convertvector(x.v, __m128));
}

// True when any lane of the comparison holds.
[[gnu::always_inline]] inline bool anyLane(QuadInts m) {
  return _mm_movemask_ps(_mm_castsi128_ps(reinterpret_cast<__m128i>(m.v))) != 0;
}

// The lanes in the opposite order: lane 0 gets lane 3.
[[gnu::always_inline]] inline Quad reversedOf(Quad q) {
  return Quad(_mm_shuffle_ps(q.v, q.v, _MM_SHUFFLE(0, 1, 2, 3)));
}

// Four frames of two channels into out[0 .. 3][0 .. 1], side by side.
[[gnu::always_inline]] inline void storeInterleaved(float (*out)[2], Quad left, Quad right) {
  _mm_storeu_ps(&out[0][0], _mm_unpacklo_ps(left.v, right.v));
  _mm_storeu_ps(&out[2][0], _mm_unpackhi_ps(left.v, right.v));
}

// Four frames of two channels side by side, in[0 .. 3][0 .. 1], apart.
[[gnu::always_inline]] inline void loadDeinterleaved(const float (*in)[2], Quad& left,
                                                     Quad& right) {
  const __m128 a = _mm_loadu_ps(&in[0][0]), b = _mm_loadu_ps(&in[2][0]);
  left = Quad(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
  right = Quad(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
}

// Adds four frames of two channels to out[0 .. 3][0 .. 1].
[[gnu::always_inline]] inline void addInterleaved(float (*out)[2], Quad left, Quad right) {
  _mm_storeu_ps(&out[0][0], _mm_add_ps(_mm_loadu_ps(&out[0][0]), _mm_unpacklo_ps(left.v, right.v)));
  _mm_storeu_ps(&out[2][0], _mm_add_ps(_mm_loadu_ps(&out[2][0]), _mm_unpackhi_ps(left.v, right.v)));
}

// Lane Lane (0 .. 3) of rows[0 .. 3], four values kept four to a row: the
// rows loaded and transposed.
template <int32_t Lane>
[[gnu::always_inline]] inline Quad loadColumn(const float (*rows)[4]) {
  __m128 r0 = _mm_loadu_ps(rows[0]), r1 = _mm_loadu_ps(rows[1]);
  __m128 r2 = _mm_loadu_ps(rows[2]), r3 = _mm_loadu_ps(rows[3]);
  _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
  return Quad(Lane == 0 ? r0 : (Lane == 1 ? r1 : (Lane == 2 ? r2 : r3)));
}

// Four doubles in one 256-bit register (AVX), a Quad's lanes in order.
struct QuadDoubles {
  __m256d v;
  QuadDoubles() = default;
  [[gnu::always_inline]] QuadDoubles(double x) : v(_mm256_set1_pd(x)) {}
  [[gnu::always_inline]] explicit QuadDoubles(__m256d x) : v(x) {}
  [[gnu::always_inline]] double operator[](int32_t i) const { return v[i]; }

  [[gnu::always_inline]] static QuadDoubles load(const double* p) {
    return QuadDoubles(_mm256_loadu_pd(p));
  }

  // Four lanes of the double at p[0], where p[0] and p[1] are equal and p
  // is 16-byte aligned.
  [[gnu::always_inline]] static QuadDoubles loadEqual(const double* p) {
    return QuadDoubles(_mm256_broadcast_sd(p));
  }
  [[gnu::always_inline]] friend QuadDoubles operator+(QuadDoubles a, QuadDoubles b) {
    return QuadDoubles(a.v + b.v);
  }
  [[gnu::always_inline]] friend QuadDoubles operator-(QuadDoubles a, QuadDoubles b) {
    return QuadDoubles(a.v - b.v);
  }
  [[gnu::always_inline]] friend QuadDoubles operator*(QuadDoubles a, QuadDoubles b) {
    return QuadDoubles(a.v * b.v);
  }
  [[gnu::always_inline]] friend QuadDoubles operator-(QuadDoubles a) { return QuadDoubles(-a.v); }
};

[[gnu::always_inline]] inline QuadDoubles fmaOf(QuadDoubles a, QuadDoubles b, QuadDoubles c) {
  return QuadDoubles(_mm256_fmadd_pd(a.v, b.v, c.v));
}

// vcvtps2pd and vcvtpd2ps (to nearest, under the block's MXCSR).
[[gnu::always_inline]] inline QuadDoubles widenedOf(Quad q) {
  return QuadDoubles(_mm256_cvtps_pd(q.v));
}
[[gnu::always_inline]] inline Quad narrowedOf(QuadDoubles d) { return Quad(_mm256_cvtpd_ps(d.v)); }

// The low halves of the four doubles gathered as four 32-bit words, each
// shifted by 31. (Without AVX2 the 256-bit registers have no integer
// shifts.)
[[gnu::always_inline]] inline QuadInts signsOfLowBits(QuadDoubles d) {
  const __m256 bits = _mm256_castpd_ps(d.v);
  const __m128 low = _mm_shuffle_ps(_mm256_castps256_ps128(bits), _mm256_extractf128_ps(bits, 1),
                                    _MM_SHUFFLE(2, 0, 2, 0));
  return QuadInts(reinterpret_cast<isa::Ints4>(_mm_slli_epi32(_mm_castps_si128(low), 31)));
}

// Two doubles in one 128-bit register, a Pair's lanes in order: the
// double evaluation of two sines (crmath::sin2) where a frame has two.
struct PairDoubles {
  __m128d v;
  PairDoubles() = default;
  [[gnu::always_inline]] PairDoubles(double x) : v(_mm_set1_pd(x)) {}
  [[gnu::always_inline]] explicit PairDoubles(__m128d x) : v(x) {}
  // A pair of equal doubles at p (16-byte aligned), p[0] and p[1].
  [[gnu::always_inline]] static PairDoubles loadEqual(const double* p) {
    return PairDoubles(_mm_load_pd(p));
  }
  [[gnu::always_inline]] friend PairDoubles operator+(PairDoubles a, PairDoubles b) {
    return PairDoubles(a.v + b.v);
  }
  [[gnu::always_inline]] friend PairDoubles operator-(PairDoubles a, PairDoubles b) {
    return PairDoubles(a.v - b.v);
  }
  [[gnu::always_inline]] friend PairDoubles operator*(PairDoubles a, PairDoubles b) {
    return PairDoubles(a.v * b.v);
  }
};
[[gnu::always_inline]] inline PairDoubles fmaOf(PairDoubles a, PairDoubles b, PairDoubles c) {
  return PairDoubles(_mm_fmadd_pd(a.v, b.v, c.v));
}
[[gnu::always_inline]] inline PairDoubles widenedOf(Pair p) {
  return PairDoubles(_mm_cvtps_pd(p.v));
}
// Each lane of v narrowed to a float (to nearest), its sign flipped where
// the lowest bit of the lane of `parity` is set; lanes 2 and 3 repeat 0
// and 1.
[[gnu::always_inline]] inline Pair signedNarrowedOf(PairDoubles v, PairDoubles parity) {
  const __m128 narrowed = _mm_cvtpd_ps(v.v);
  const __m128 bits = _mm_castpd_ps(parity.v);
  const __m128 low = _mm_shuffle_ps(bits, bits, _MM_SHUFFLE(2, 0, 2, 0));
  const __m128 signs = _mm_castsi128_ps(_mm_slli_epi32(_mm_castps_si128(low), 31));
  return Pair(_mm_xor_ps(_mm_movelh_ps(narrowed, narrowed), signs));
}

// One-lane helpers whose best form differs by instruction set.

// The larger of two magnitudes (non-negative, neither a NaN), without a
// branch.
[[gnu::always_inline]] inline float largerOf(float a, float b) { return a > b ? a : b; }

// x limited to 0 .. 1 for an x that is never a NaN or -0, without a branch
// (the compiler makes minss and maxss of these).
[[gnu::always_inline]] inline float limitedToUnit(float x) {
  x = x < 0.0f ? 0.0f : x;
  return x > 1.0f ? 1.0f : x;
}

// Has both values computed before a choice between them, so the compiler
// chooses with a select instead of a branch that computes only one.
[[gnu::always_inline]] inline void bothComputed(float& a, float& b) { asm("" : "+x"(a), "+x"(b)); }

// a where x > limit, else b (b for a NaN), both computed and chosen
// without a branch.
[[gnu::always_inline]] inline float selectAbove(float x, float limit, float a, float b) {
  bothComputed(a, b);
  return x > limit ? a : b;
}

// Whether the four-frame loops of the modulated reads, which gather their
// lanes from scattered memory, and the four-lane sine (crmath::sin4) pay:
// here both do. Without either, "Tube Echo" 220.4 against 146.6, "Tape
// Echo" 278.5 against 167.9, "Digital Mod" 201.4 against 131.4, no model
// fewer; the sine alone is 8.5 instructions in four lanes against 27.5
// (tools/count-instructions.sh's table of sines). Either way each lane has
// the bits of the scalar loop.
inline constexpr bool kFourFrameReads = true;
inline constexpr bool kFourLaneSines = true;

}  // namespace kiv::simd
