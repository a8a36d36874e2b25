// The lane types on 64-bit Arm, Advanced SIMD: a Pair is one 64-bit
// register (float32x2_t), the others one 128-bit register. Include
// framework/simd/lanes.h, not this file.
//
// Sums, differences, products, quotients, comparisons and choices are GCC's
// vector operators on float32x4_t, which is how the compiler's own header
// defines vaddq_f32 and the others, so each is the one instruction; the
// fused step, the floor, the limits, the shuffles and the lane test are the
// intrinsics. The unit is IEEE and honours FPCR.FZ.
//
// The counts below are instructions per stereo frame at blocks of 128
// (tools/count-instructions.sh), compiled by GCC 12.2. A Pair in a 128-bit
// register with lanes 2 and 3 repeating 0 and 1, as on x86-64, took a
// duplicating instruction at every load and one more at every store:
// "Analog" 81.7 against 80.4, "Lo-Res" 89.4 against 88.1, "Pitch Echo"
// 102.5 against 101.4, no model fewer.
// [any thread]
#pragma once

#include <arm_neon.h>

#include <cstdint>
#include <cstring>

#include "framework/simd/quad_ints.h"

namespace kiv::simd {

namespace isa {
typedef int32_t Ints2 __attribute__((vector_size(8)));
}  // namespace isa

struct PairMask {
  isa::Ints2 v;  // all ones where true
  [[gnu::always_inline]] friend PairMask operator&(PairMask a, PairMask b) { return {a.v & b.v}; }
  [[gnu::always_inline]] friend PairMask operator|(PairMask a, PairMask b) { return {a.v | b.v}; }
  [[gnu::always_inline]] friend PairMask operator~(PairMask a) { return {~a.v}; }
};

struct Pair {
  float32x2_t v;
  Pair() = default;
  [[gnu::always_inline]] Pair(float x) : v(vdup_n_f32(x)) {}
  [[gnu::always_inline]] Pair(float left, float right) : v(float32x2_t{left, right}) {}
  [[gnu::always_inline]] explicit Pair(float32x2_t x) : v(x) {}
  [[gnu::always_inline]] float operator[](int32_t i) const { return v[i]; }

  [[gnu::always_inline]] static Pair load(const float* p) { return Pair(vld1_f32(p)); }
  // *left and *right side by side, each loaded into its lane.
  [[gnu::always_inline]] static Pair loadTwo(const float* left, const float* right) {
    return Pair(vld1_lane_f32(right, vld1_dup_f32(left), 1));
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
[[gnu::always_inline]] inline void store(float* p, Pair w) { vst1_f32(p, w.v); }

struct Quad {
  float32x4_t v;
  Quad() = default;
  [[gnu::always_inline]] Quad(float x) : v(vdupq_n_f32(x)) {}
  [[gnu::always_inline]] Quad(float a, float b, float c, float d) : v(float32x4_t{a, b, c, d}) {}
  [[gnu::always_inline]] explicit Quad(float32x4_t x) : v(x) {}
  [[gnu::always_inline]] float operator[](int32_t i) const { return v[i]; }

  [[gnu::always_inline]] static Quad load(const float* p) { return Quad(vld1q_f32(p)); }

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

[[gnu::always_inline]] inline void store(float* p, Quad q) { vst1q_f32(p, q.v); }

[[gnu::always_inline]] inline Pair select(PairMask m, Pair a, Pair b) {
  return Pair(m.v ? a.v : b.v);
}
[[gnu::always_inline]] inline Quad select(QuadInts m, Quad a, Quad b) {
  return Quad(m.v ? a.v : b.v);
}

[[gnu::always_inline]] inline Pair fmaOf(Pair a, Pair b, Pair c) {
  return Pair(vfma_f32(c.v, a.v, b.v));
}
[[gnu::always_inline]] inline Quad fmaOf(Quad a, Quad b, Quad c) {
  return Quad(vfmaq_f32(c.v, a.v, b.v));
}

// frintm, round toward minus infinity: the instruction floorf itself
// becomes here.
[[gnu::always_inline]] inline Pair floorOf(Pair a) { return Pair(vrndm_f32(a.v)); }
[[gnu::always_inline]] inline Quad floorOf(Quad a) { return Quad(vrndmq_f32(a.v)); }

// fmin and fmax: IEEE's minimum and maximum (a NaN in, the NaN out; -0
// below +0).
[[gnu::always_inline]] inline Pair minOf(Pair a, Pair b) { return Pair(vmin_f32(a.v, b.v)); }
[[gnu::always_inline]] inline Pair maxOf(Pair a, Pair b) { return Pair(vmax_f32(a.v, b.v)); }
[[gnu::always_inline]] inline Quad minOf(Quad a, Quad b) { return Quad(vminq_f32(a.v, b.v)); }
[[gnu::always_inline]] inline Quad maxOf(Quad a, Quad b) { return Quad(vmaxq_f32(a.v, b.v)); }

// (A NaN in, the NaN out.)
[[gnu::always_inline]] inline Pair clampOf(Pair x, Pair lo, Pair hi) {
  return Pair(vmin_f32(vmax_f32(x.v, lo.v), hi.v));
}
[[gnu::always_inline]] inline Quad clampOf(Quad x, Quad lo, Quad hi) {
  return Quad(vminq_f32(vmaxq_f32(x.v, lo.v), hi.v));
}

// |x|, and 1 with the sign of x (the sign bit chosen from x).
[[gnu::always_inline]] inline Pair magnitudeOf(Pair x) { return Pair(vabs_f32(x.v)); }
[[gnu::always_inline]] inline Pair signedOne(Pair x) {
  return Pair(vbsl_f32(vdup_n_u32(0x80000000u), x.v, vdup_n_f32(1.0f)));
}
[[gnu::always_inline]] inline Quad magnitudeOf(Quad x) { return Quad(vabsq_f32(x.v)); }
[[gnu::always_inline]] inline Quad signedOne(Quad x) {
  return Quad(vbslq_f32(vdupq_n_u32(0x80000000u), x.v, vdupq_n_f32(1.0f)));
}

// x >= limit for lanes that are numbers not below +0 (a phase and its
// wrap).
[[gnu::always_inline]] inline QuadInts atLeastNonNegative(Quad x, Quad limit) { return x >= limit; }

// Toward zero to integers, and integers to floats (fcvtzs, scvtf).
[[gnu::always_inline]] inline QuadInts truncatedOf(Quad x) {
  return QuadInts(__builtin_convertvector(x.v, isa::Ints4));
}
[[gnu::always_inline]] inline Quad floatOf(QuadInts x) {
  return Quad(__builtin_convertvector(x.v, float32x4_t));
}

// True when any lane of the comparison holds.
[[gnu::always_inline]] inline bool anyLane(QuadInts m) {
  return vmaxvq_u32(vreinterpretq_u32_s32(m.v)) != 0;
}

// The lanes in the opposite order: lane 0 gets lane 3.
[[gnu::always_inline]] inline Quad reversedOf(Quad q) {
  const float32x4_t pairs = vrev64q_f32(q.v);
  return Quad(vextq_f32(pairs, pairs, 2));
}

// Four frames of two channels into out[0 .. 3][0 .. 1], side by side.
[[gnu::always_inline]] inline void storeInterleaved(float (*out)[2], Quad left, Quad right) {
  float32x4x2_t both;
  both.val[0] = left.v;
  both.val[1] = right.v;
  vst2q_f32(&out[0][0], both);
}

// Four frames of two channels side by side, in[0 .. 3][0 .. 1], apart.
[[gnu::always_inline]] inline void loadDeinterleaved(const float (*in)[2], Quad& left,
                                                     Quad& right) {
  const float32x4x2_t both = vld2q_f32(&in[0][0]);
  left = Quad(both.val[0]);
  right = Quad(both.val[1]);
}

// Adds four frames of two channels to out[0 .. 3][0 .. 1].
[[gnu::always_inline]] inline void addInterleaved(float (*out)[2], Quad left, Quad right) {
  float32x4x2_t both = vld2q_f32(&out[0][0]);
  both.val[0] = vaddq_f32(both.val[0], left.v);
  both.val[1] = vaddq_f32(both.val[1], right.v);
  vst2q_f32(&out[0][0], both);
}

// Lane Lane (0 .. 3) of rows[0 .. 3], four values kept four to a row: one
// de-interleaving load.
template <int32_t Lane>
[[gnu::always_inline]] inline Quad loadColumn(const float (*rows)[4]) {
  return Quad(vld4q_f32(rows[0]).val[Lane]);
}

// Four doubles in two 128-bit registers, lanes 0 and 1 in lo, 2 and 3 in
// hi.
struct QuadDoubles {
  float64x2_t lo, hi;
  QuadDoubles() = default;
  [[gnu::always_inline]] QuadDoubles(double x) : lo(vdupq_n_f64(x)), hi(vdupq_n_f64(x)) {}
  [[gnu::always_inline]] QuadDoubles(float64x2_t low, float64x2_t high) : lo(low), hi(high) {}
  [[gnu::always_inline]] double operator[](int32_t i) const { return i < 2 ? lo[i] : hi[i - 2]; }

  [[gnu::always_inline]] static QuadDoubles load(const double* p) {
    return {vld1q_f64(p), vld1q_f64(p + 2)};
  }

  // Four lanes of the double at p[0], where p[0] and p[1] are equal and p
  // is 16-byte aligned.
  [[gnu::always_inline]] static QuadDoubles loadEqual(const double* p) {
    const float64x2_t both = vld1q_f64(p);
    return {both, both};
  }
  [[gnu::always_inline]] friend QuadDoubles operator+(QuadDoubles a, QuadDoubles b) {
    return {a.lo + b.lo, a.hi + b.hi};
  }
  [[gnu::always_inline]] friend QuadDoubles operator-(QuadDoubles a, QuadDoubles b) {
    return {a.lo - b.lo, a.hi - b.hi};
  }
  [[gnu::always_inline]] friend QuadDoubles operator*(QuadDoubles a, QuadDoubles b) {
    return {a.lo * b.lo, a.hi * b.hi};
  }
  [[gnu::always_inline]] friend QuadDoubles operator-(QuadDoubles a) { return {-a.lo, -a.hi}; }
};

[[gnu::always_inline]] inline QuadDoubles fmaOf(QuadDoubles a, QuadDoubles b, QuadDoubles c) {
  return {vfmaq_f64(c.lo, a.lo, b.lo), vfmaq_f64(c.hi, a.hi, b.hi)};
}

// fcvtl, fcvtl2 and fcvtn, fcvtn2 (to nearest, under the block's FPCR).
[[gnu::always_inline]] inline QuadDoubles widenedOf(Quad q) {
  return {vcvt_f64_f32(vget_low_f32(q.v)), vcvt_high_f64_f32(q.v)};
}
[[gnu::always_inline]] inline Quad narrowedOf(QuadDoubles d) {
  return Quad(vcvt_high_f32_f64(vcvt_f32_f64(d.lo), d.hi));
}

// The low halves of the four doubles gathered as four 32-bit words (one
// uzp1), each shifted by 31.
[[gnu::always_inline]] inline QuadInts signsOfLowBits(QuadDoubles d) {
  const uint32x4_t low = vuzp1q_u32(vreinterpretq_u32_f64(d.lo), vreinterpretq_u32_f64(d.hi));
  return QuadInts(isa::Ints4(vreinterpretq_s32_u32(vshlq_n_u32(low, 31))));
}

// Two doubles in one 128-bit register, a Pair's lanes in order: the
// double evaluation of two sines (crmath::sin2) where a frame has two.
struct PairDoubles {
  float64x2_t v;
  PairDoubles() = default;
  [[gnu::always_inline]] PairDoubles(double x) : v(vdupq_n_f64(x)) {}
  [[gnu::always_inline]] explicit PairDoubles(float64x2_t x) : v(x) {}
  // A pair of equal doubles at p (16-byte aligned), p[0] and p[1].
  [[gnu::always_inline]] static PairDoubles loadEqual(const double* p) {
    return PairDoubles(vld1q_f64(p));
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
  return PairDoubles(vfmaq_f64(c.v, a.v, b.v));
}
[[gnu::always_inline]] inline PairDoubles widenedOf(Pair p) {
  return PairDoubles(vcvt_f64_f32(p.v));
}
// Each lane of v narrowed to a float (to nearest), its sign flipped where
// the lowest bit of the lane of `parity` is set.
[[gnu::always_inline]] inline Pair signedNarrowedOf(PairDoubles v, PairDoubles parity) {
  const uint32x2_t signs = vshl_n_u32(vmovn_u64(vreinterpretq_u64_f64(parity.v)), 31);
  return Pair(vreinterpret_f32_u32(veor_u32(vreinterpret_u32_f32(vcvt_f32_f64(v.v)), signs)));
}

// One-lane helpers whose best form differs by instruction set.

// The larger of two magnitudes (non-negative, neither a NaN), without a
// branch: fmax. (Equal magnitudes have the same bits.)
[[gnu::always_inline]] inline float largerOf(float a, float b) { return __builtin_fmaxf(a, b); }

// x limited to 0 .. 1 for an x that is never a NaN or -0, without a
// branch: fmax and fmin (which take -0 below +0; the comparisons would keep
// a -0).
[[gnu::always_inline]] inline float limitedToUnit(float x) {
  return __builtin_fminf(__builtin_fmaxf(x, 0.0f), 1.0f);
}

// Has both values computed before a choice between them, so the compiler
// chooses with a select instead of a branch that computes only one.
[[gnu::always_inline]] inline void bothComputed(float& a, float& b) { asm("" : "+w"(a), "+w"(b)); }

// a where x > limit, else b (b for a NaN), both computed and chosen
// without a branch. (The compiler would still branch to move one into
// place: the comparison and the choice are written out. As the choice after
// bothComputed, "Auto-Vol" 95.3 against 93.3.)
[[gnu::always_inline]] inline float selectAbove(float x, float limit, float a, float b) {
  float r;
  asm("fcmp %s1, %s2\n\tfcsel %s0, %s3, %s4, gt"
      : "=w"(r)
      : "w"(x), "w"(limit), "w"(a), "w"(b)
      : "cc");
  return r;
}

// Whether the four-frame loops of the modulated reads, which gather their
// lanes from scattered memory, and the four-lane sine (crmath::sin4) pay:
// here both do. Without either, "Tube Echo" 216.9 against 160.0, "Tape
// Echo" 274.1 against 185.6, "Digital Mod" 203.1 against 143.6, no model
// fewer; the sine alone is 16.0 instructions in two double lanes against
// 25.8 (tools/count-instructions.sh's table of sines). Either way each lane
// has the bits of the scalar loop.
inline constexpr bool kFourFrameReads = true;
inline constexpr bool kFourLaneSines = true;

}  // namespace kiv::simd
