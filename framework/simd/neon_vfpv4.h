// The lane types on 32-bit Arm with NEON and VFPv4 (the build compiles with
// -mfpu=neon-vfpv4). Include framework/simd/lanes.h, not this file.
//
// Every operator here is written with the vector unit's intrinsics: GCC
// does generic vector arithmetic on floats in the scalar unit on this
// target (its NEON does not honour every IEEE rule, so the compiler will not
// use it unasked), and it makes even the float comparisons' intrinsics
// (vcgt_f32 and the others) there. So a Pair's or a Quad's + - * is its own
// vector instruction, and comparisons are made on the bits as integers,
// which the vector unit compares itself. (With the float comparisons'
// intrinsics, "Tube Echo" 290.3 instructions per frame against 275.3,
// "Lo-Res" 146.3 against 138.3.) The vector unit always flushes
// subnormals to zero, as the scalar unit does under the block's
// flush-to-zero mode, and rounds to nearest: each lane's result is the
// scalar operation's, bit for bit.
//
// A Pair is one 64-bit register (a D register), both lanes real; a Quad one
// 128-bit register. The vector unit has no division and no rounding
// instruction: quotients are made in the scalar unit, lane by lane (its S
// registers are the halves of the D registers), and the floor from the
// conversion to integers and back.
//
// The counts here are instructions per stereo frame at blocks of 128
// (tools/count-instructions.sh under qemu-arm), compiled by GCC 12.2; those
// of the other choices above kFourFrameReads were taken with the four-frame
// loops off.
// [any thread]
#pragma once

#include <arm_neon.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "framework/simd/quad_ints.h"

namespace kiv::simd {

namespace isa {

// Every number mapped to an integer of the same order (-0 and +0 both to
// 0), for the comparisons; and where a lane is a number (not a NaN), since
// a comparison with a NaN is false.
[[gnu::always_inline]] inline int32x2_t orderKey(float32x2_t a) {
  const int32x2_t bits = vreinterpret_s32_f32(a);
  const int32x2_t magnitude = vand_s32(bits, vdup_n_s32(0x7fffffff));
  return vbsl_s32(vclt_s32(bits, vdup_n_s32(0)), vneg_s32(magnitude), magnitude);
}
[[gnu::always_inline]] inline uint32x2_t isNumber(float32x2_t a) {
  return vcle_s32(vand_s32(vreinterpret_s32_f32(a), vdup_n_s32(0x7fffffff)),
                  vdup_n_s32(0x7f800000));
}
[[gnu::always_inline]] inline uint32x2_t bothNumbers(float32x2_t a, float32x2_t b) {
  return vand_u32(isNumber(a), isNumber(b));
}
[[gnu::always_inline]] inline int32x4_t orderKey(float32x4_t a) {
  const int32x4_t bits = vreinterpretq_s32_f32(a);
  const int32x4_t magnitude = vandq_s32(bits, vdupq_n_s32(0x7fffffff));
  return vbslq_s32(vcltq_s32(bits, vdupq_n_s32(0)), vnegq_s32(magnitude), magnitude);
}
[[gnu::always_inline]] inline uint32x4_t bothNumbers(float32x4_t a, float32x4_t b) {
  const int32x4_t infinity = vdupq_n_s32(0x7f800000), m = vdupq_n_s32(0x7fffffff);
  return vandq_u32(vcleq_s32(vandq_s32(vreinterpretq_s32_f32(a), m), infinity),
                   vcleq_s32(vandq_s32(vreinterpretq_s32_f32(b), m), infinity));
}
}  // namespace isa

struct PairMask {
  uint32x2_t v;  // all ones where true
  [[gnu::always_inline]] friend PairMask operator&(PairMask a, PairMask b) {
    return {vand_u32(a.v, b.v)};
  }
  [[gnu::always_inline]] friend PairMask operator|(PairMask a, PairMask b) {
    return {vorr_u32(a.v, b.v)};
  }
  [[gnu::always_inline]] friend PairMask operator~(PairMask a) { return {vmvn_u32(a.v)}; }
};

struct Pair {
  float32x2_t v;
  Pair() = default;
  [[gnu::always_inline]] Pair(float x) : v(vdup_n_f32(x)) {}
  [[gnu::always_inline]] Pair(float left, float right)
      : v(vset_lane_f32(right, vdup_n_f32(left), 1)) {}
  [[gnu::always_inline]] explicit Pair(float32x2_t x) : v(x) {}
  [[gnu::always_inline]] float operator[](int32_t i) const { return v[i]; }

  [[gnu::always_inline]] static Pair load(const float* p) { return Pair(vld1_f32(p)); }
  // *left and *right side by side, each loaded into its lane.
  [[gnu::always_inline]] static Pair loadTwo(const float* left, const float* right) {
    return Pair(vld1_lane_f32(right, vld1_dup_f32(left), 1));
  }

  [[gnu::always_inline]] friend Pair operator+(Pair a, Pair b) { return Pair(vadd_f32(a.v, b.v)); }
  [[gnu::always_inline]] friend Pair operator-(Pair a, Pair b) { return Pair(vsub_f32(a.v, b.v)); }
  [[gnu::always_inline]] friend Pair operator*(Pair a, Pair b) { return Pair(vmul_f32(a.v, b.v)); }
  [[gnu::always_inline]] friend Pair operator-(Pair a) { return Pair(vneg_f32(a.v)); }
  // The scalar unit's division of each lane, on the two single registers
  // that make up a 64-bit one (d0 is s0 and s1): no trip through the core
  // registers. (Written as two lane divisions, GCC moved both lanes out to
  // core registers and back: "Tube Echo" 299.1 against 275.3, "Lo-Res"
  // 150.6 against 138.3, "Multi-Head" 125.7 against 115.9.) The registers
  // are pinned because an operand of inline assembly can name a D register
  // but not its halves.
  [[gnu::always_inline]] friend Pair operator/(Pair a, Pair b) {
    register float32x2_t x asm("d0") = a.v;
    register float32x2_t y asm("d1") = b.v;
    asm("vdiv.f32 s0, s0, s2\n\tvdiv.f32 s1, s1, s3" : "+w"(x) : "w"(y));
    return Pair(x);
  }
  [[gnu::always_inline]] friend PairMask operator>=(Pair a, Pair b) {
    return {vand_u32(vcge_s32(isa::orderKey(a.v), isa::orderKey(b.v)), isa::bothNumbers(a.v, b.v))};
  }
  [[gnu::always_inline]] friend PairMask operator>(Pair a, Pair b) {
    return {vand_u32(vcgt_s32(isa::orderKey(a.v), isa::orderKey(b.v)), isa::bothNumbers(a.v, b.v))};
  }
  [[gnu::always_inline]] friend PairMask operator<=(Pair a, Pair b) { return b >= a; }
  [[gnu::always_inline]] friend PairMask operator<(Pair a, Pair b) { return b > a; }
  [[gnu::always_inline]] friend PairMask operator==(Pair a, Pair b) {
    return {vand_u32(vceq_s32(isa::orderKey(a.v), isa::orderKey(b.v)), isa::bothNumbers(a.v, b.v))};
  }
  [[gnu::always_inline]] friend PairMask operator!=(Pair a, Pair b) { return ~(a == b); }
};

[[gnu::always_inline]] inline void store(float* p, Pair w) { vst1_f32(p, w.v); }

struct Quad {
  float32x4_t v;
  Quad() = default;
  [[gnu::always_inline]] Quad(float x) : v(vdupq_n_f32(x)) {}
  [[gnu::always_inline]] Quad(float a, float b, float c, float d) : v(float32x4_t{a, b, c, d}) {}
  [[gnu::always_inline]] explicit Quad(float32x4_t x) : v(x) {}
  [[gnu::always_inline]] float operator[](int32_t i) const { return v[i]; }

  [[gnu::always_inline]] static Quad load(const float* p) { return Quad(vld1q_f32(p)); }

  [[gnu::always_inline]] friend Quad operator+(Quad a, Quad b) { return Quad(vaddq_f32(a.v, b.v)); }
  [[gnu::always_inline]] friend Quad operator-(Quad a, Quad b) { return Quad(vsubq_f32(a.v, b.v)); }
  [[gnu::always_inline]] friend Quad operator*(Quad a, Quad b) { return Quad(vmulq_f32(a.v, b.v)); }
  [[gnu::always_inline]] friend Quad operator-(Quad a) { return Quad(vnegq_f32(a.v)); }
  // Lane by lane in the scalar unit, on the four single registers that make
  // up a 128-bit one (q0 is s0 .. s3), as a Pair's. (Written as four lane
  // divisions, "Reverse" 101.1 against 94.1.)
  [[gnu::always_inline]] friend Quad operator/(Quad a, Quad b) {
    register float32x4_t x asm("q0") = a.v;
    register float32x4_t y asm("q1") = b.v;
    asm("vdiv.f32 s0, s0, s4\n\tvdiv.f32 s1, s1, s5\n\tvdiv.f32 s2, s2, s6\n\tvdiv.f32 s3, s3, s7"
        : "+w"(x)
        : "w"(y));
    return Quad(x);
  }
  [[gnu::always_inline]] friend Quad operator/(Quad a, float b) { return a / Quad(b); }
  [[gnu::always_inline]] friend QuadInts operator>=(Quad a, Quad b) {
    return QuadInts(isa::Ints4(
        vandq_u32(vcgeq_s32(isa::orderKey(a.v), isa::orderKey(b.v)), isa::bothNumbers(a.v, b.v))));
  }
  [[gnu::always_inline]] friend QuadInts operator>(Quad a, Quad b) {
    return QuadInts(isa::Ints4(
        vandq_u32(vcgtq_s32(isa::orderKey(a.v), isa::orderKey(b.v)), isa::bothNumbers(a.v, b.v))));
  }
  [[gnu::always_inline]] friend QuadInts operator<=(Quad a, Quad b) { return b >= a; }
  [[gnu::always_inline]] friend QuadInts operator<(Quad a, Quad b) { return b > a; }
  [[gnu::always_inline]] friend QuadInts operator==(Quad a, Quad b) {
    return QuadInts(isa::Ints4(
        vandq_u32(vceqq_s32(isa::orderKey(a.v), isa::orderKey(b.v)), isa::bothNumbers(a.v, b.v))));
  }
  [[gnu::always_inline]] friend QuadInts operator!=(Quad a, Quad b) { return ~(a == b); }
};

[[gnu::always_inline]] inline void store(float* p, Quad q) { vst1q_f32(p, q.v); }

[[gnu::always_inline]] inline Pair select(PairMask m, Pair a, Pair b) {
  return Pair(vbsl_f32(m.v, a.v, b.v));
}
[[gnu::always_inline]] inline Quad select(QuadInts m, Quad a, Quad b) {
  return Quad(vbslq_f32(vreinterpretq_u32_s32(m.v), a.v, b.v));
}

[[gnu::always_inline]] inline Pair fmaOf(Pair a, Pair b, Pair c) {
  return Pair(vfma_f32(c.v, a.v, b.v));
}
[[gnu::always_inline]] inline Quad fmaOf(Quad a, Quad b, Quad c) {
  return Quad(vfmaq_f32(c.v, a.v, b.v));
}

// floorf in each lane, in the vector unit, without a branch. Below 2^23 the
// conversion to an integer and back truncates exactly, and t - x > 0 (an
// exact difference) where x is a negative non-integer, whose floor is t - 1.
// The vector unit reads a subnormal as 0, so those lanes take floorf's
// result apart (-1 below zero, +0 above); a zero keeps its sign, and from
// 2^23 up (all integral), infinities and NaN stay as they are.
[[gnu::always_inline]] inline Pair floorOf(Pair a) {
  const int32x2_t bits = vreinterpret_s32_f32(a.v);
  const int32x2_t magnitude = vand_s32(bits, vdup_n_s32(0x7fffffff));
  const float32x2_t t = vcvt_f32_s32(vcvt_s32_f32(a.v));
  const uint32x2_t below = vcgt_s32(vreinterpret_s32_f32(vsub_f32(t, a.v)), vdup_n_s32(0));
  const float32x2_t r = vsub_f32(t, vbsl_f32(below, vdup_n_f32(1.0f), vdup_n_f32(0.0f)));
  const float32x2_t tiny =
      vbsl_f32(vclt_s32(bits, vdup_n_s32(0)), vdup_n_f32(-1.0f), vdup_n_f32(0.0f));
  const float32x2_t small = vbsl_f32(vclt_s32(magnitude, vdup_n_s32(0x00800000)), tiny, r);
  const uint32x2_t keep =
      vorr_u32(vceq_s32(magnitude, vdup_n_s32(0)), vcge_s32(magnitude, vdup_n_s32(0x4b000000)));
  return Pair(vbsl_f32(keep, a.v, small));
}
[[gnu::always_inline]] inline Quad floorOf(Quad a) {
  const int32x4_t bits = vreinterpretq_s32_f32(a.v);
  const int32x4_t magnitude = vandq_s32(bits, vdupq_n_s32(0x7fffffff));
  const float32x4_t t = vcvtq_f32_s32(vcvtq_s32_f32(a.v));
  const uint32x4_t below = vcgtq_s32(vreinterpretq_s32_f32(vsubq_f32(t, a.v)), vdupq_n_s32(0));
  const float32x4_t r = vsubq_f32(t, vbslq_f32(below, vdupq_n_f32(1.0f), vdupq_n_f32(0.0f)));
  const float32x4_t tiny =
      vbslq_f32(vcltq_s32(bits, vdupq_n_s32(0)), vdupq_n_f32(-1.0f), vdupq_n_f32(0.0f));
  const float32x4_t small = vbslq_f32(vcltq_s32(magnitude, vdupq_n_s32(0x00800000)), tiny, r);
  const uint32x4_t keep = vorrq_u32(vceqq_s32(magnitude, vdupq_n_s32(0)),
                                    vcgeq_s32(magnitude, vdupq_n_s32(0x4b000000)));
  return Quad(vbslq_f32(keep, a.v, small));
}

// The vector unit's minimum and maximum: like the scalar unit's comparisons
// for every number (only a NaN, which no signal reaching them holds, comes
// out as the default NaN; of two zeros, -0 is the smaller).
[[gnu::always_inline]] inline Pair minOf(Pair a, Pair b) { return Pair(vmin_f32(a.v, b.v)); }
[[gnu::always_inline]] inline Pair maxOf(Pair a, Pair b) { return Pair(vmax_f32(a.v, b.v)); }
[[gnu::always_inline]] inline Quad minOf(Quad a, Quad b) { return Quad(vminq_f32(a.v, b.v)); }
[[gnu::always_inline]] inline Quad maxOf(Quad a, Quad b) { return Quad(vmaxq_f32(a.v, b.v)); }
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
// wrap): such floats order as their bits do, so one unsigned comparison of
// the bits (the general comparison takes five instructions more).
[[gnu::always_inline]] inline QuadInts atLeastNonNegative(Quad x, Quad limit) {
  return QuadInts(
      isa::Ints4(vcgeq_u32(vreinterpretq_u32_f32(x.v), vreinterpretq_u32_f32(limit.v))));
}

// Toward zero to integers, and integers to floats.
[[gnu::always_inline]] inline QuadInts truncatedOf(Quad x) {
  return QuadInts(isa::Ints4(vcvtq_s32_f32(x.v)));
}
[[gnu::always_inline]] inline Quad floatOf(QuadInts x) { return Quad(vcvtq_f32_s32(x.v)); }

// True when any lane of the comparison holds.
[[gnu::always_inline]] inline bool anyLane(QuadInts m) {
  const uint32x4_t bits = vreinterpretq_u32_s32(m.v);
  uint32x2_t any = vorr_u32(vget_low_u32(bits), vget_high_u32(bits));
  any = vpmax_u32(any, any);
  return vget_lane_u32(any, 0) != 0;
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

// Four doubles in the scalar unit's double registers: the vector unit has
// no double lanes, and float lanes cannot carry crmath's double evaluation,
// whose results are the nearest floats. Each operation is the scalar one on
// the four lanes side by side, so the compiler interleaves four sines'
// steps. (One sine after another instead, the scalar crmath::sin four
// times, took 33.9 instructions a sine against 32.8: the table of sines
// of tools/count-instructions.sh, GCC 12.2.)
struct QuadDoubles {
  double v[4];
  QuadDoubles() = default;
  [[gnu::always_inline]] QuadDoubles(double x) : v{x, x, x, x} {}
  [[gnu::always_inline]] QuadDoubles(double a, double b, double c, double d) : v{a, b, c, d} {}
  [[gnu::always_inline]] double operator[](int32_t i) const { return v[i]; }

  [[gnu::always_inline]] static QuadDoubles load(const double* p) {
    return {p[0], p[1], p[2], p[3]};
  }

  // Four lanes of the double at p[0], where p[0] and p[1] are equal and p
  // is 16-byte aligned.
  [[gnu::always_inline]] static QuadDoubles loadEqual(const double* p) { return QuadDoubles(p[0]); }
  [[gnu::always_inline]] friend QuadDoubles operator+(QuadDoubles a, QuadDoubles b) {
    return {a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3]};
  }
  [[gnu::always_inline]] friend QuadDoubles operator-(QuadDoubles a, QuadDoubles b) {
    return {a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2], a.v[3] - b.v[3]};
  }
  [[gnu::always_inline]] friend QuadDoubles operator*(QuadDoubles a, QuadDoubles b) {
    return {a.v[0] * b.v[0], a.v[1] * b.v[1], a.v[2] * b.v[2], a.v[3] * b.v[3]};
  }
  [[gnu::always_inline]] friend QuadDoubles operator-(QuadDoubles a) {
    return {-a.v[0], -a.v[1], -a.v[2], -a.v[3]};
  }
};

[[gnu::always_inline]] inline QuadDoubles fmaOf(QuadDoubles a, QuadDoubles b, QuadDoubles c) {
  return {std::fma(a.v[0], b.v[0], c.v[0]), std::fma(a.v[1], b.v[1], c.v[1]),
          std::fma(a.v[2], b.v[2], c.v[2]), std::fma(a.v[3], b.v[3], c.v[3])};
}

[[gnu::always_inline]] inline QuadDoubles widenedOf(Quad q) {
  return {static_cast<double>(q[0]), static_cast<double>(q[1]), static_cast<double>(q[2]),
          static_cast<double>(q[3])};
}
[[gnu::always_inline]] inline Quad narrowedOf(QuadDoubles d) {
  return Quad(static_cast<float>(d.v[0]), static_cast<float>(d.v[1]), static_cast<float>(d.v[2]),
              static_cast<float>(d.v[3]));
}

namespace isa {
[[gnu::always_inline]] inline int32_t lowBitAsSign(double x) {
  uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  return static_cast<int32_t>(static_cast<uint32_t>(u) << 31);
}
}  // namespace isa

[[gnu::always_inline]] inline QuadInts signsOfLowBits(QuadDoubles d) {
  return QuadInts(isa::lowBitAsSign(d.v[0]), isa::lowBitAsSign(d.v[1]), isa::lowBitAsSign(d.v[2]),
                  isa::lowBitAsSign(d.v[3]));
}

// Two doubles of the scalar unit, a Pair's lanes in order: the double
// evaluation of two sines (crmath::sin2) side by side.
struct PairDoubles {
  double v[2];
  PairDoubles() = default;
  [[gnu::always_inline]] PairDoubles(double x) : v{x, x} {}
  [[gnu::always_inline]] PairDoubles(double a, double b) : v{a, b} {}
  // A pair of equal doubles at p (16-byte aligned), p[0] and p[1].
  [[gnu::always_inline]] static PairDoubles loadEqual(const double* p) { return PairDoubles(p[0]); }
  [[gnu::always_inline]] friend PairDoubles operator+(PairDoubles a, PairDoubles b) {
    return {a.v[0] + b.v[0], a.v[1] + b.v[1]};
  }
  [[gnu::always_inline]] friend PairDoubles operator-(PairDoubles a, PairDoubles b) {
    return {a.v[0] - b.v[0], a.v[1] - b.v[1]};
  }
  [[gnu::always_inline]] friend PairDoubles operator*(PairDoubles a, PairDoubles b) {
    return {a.v[0] * b.v[0], a.v[1] * b.v[1]};
  }
};
[[gnu::always_inline]] inline PairDoubles fmaOf(PairDoubles a, PairDoubles b, PairDoubles c) {
  return {std::fma(a.v[0], b.v[0], c.v[0]), std::fma(a.v[1], b.v[1], c.v[1])};
}
[[gnu::always_inline]] inline PairDoubles widenedOf(Pair p) {
  return {static_cast<double>(p[0]), static_cast<double>(p[1])};
}
// Each lane of v narrowed to a float (to nearest), its sign flipped where
// the lowest bit of the lane of `parity` is set.
[[gnu::always_inline]] inline Pair signedNarrowedOf(PairDoubles v, PairDoubles parity) {
  float out[2];
  for (int32_t i = 0; i < 2; ++i) {
    const float f = static_cast<float>(v.v[i]);
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    bits ^= static_cast<uint32_t>(isa::lowBitAsSign(parity.v[i]));
    std::memcpy(&out[i], &bits, sizeof bits);
  }
  return Pair(out[0], out[1]);
}

// One-lane helpers whose best form differs by instruction set.

// The larger of two magnitudes (non-negative, neither a NaN), without a
// branch.
[[gnu::always_inline]] inline float largerOf(float a, float b) { return a > b ? a : b; }

// x limited to 0 .. 1 for an x that is never a NaN or -0, without a branch:
// the vector unit's maximum and minimum (the scalar unit has none, and the
// compiler would branch: with the comparisons, "Auto-Vol" 119.2 against
// 118.4).
[[gnu::always_inline]] inline float limitedToUnit(float x) {
  const float32x2_t v = vmin_f32(vmax_f32(vdup_n_f32(x), vdup_n_f32(0.0f)), vdup_n_f32(1.0f));
  return vget_lane_f32(v, 0);
}

// Has both values computed before a choice between them, so the compiler
// chooses with a select instead of a branch that computes only one.
[[gnu::always_inline]] inline void bothComputed(float& a, float& b) { asm("" : "+t"(a), "+t"(b)); }

// a where x > limit, else b (b for a NaN), both computed and chosen
// without a branch.
[[gnu::always_inline]] inline float selectAbove(float x, float limit, float a, float b) {
  bothComputed(a, b);
  return x > limit ? a : b;
}

// Whether the four-frame loops of the modulated reads, which gather their
// lanes from scattered memory, and the four-lane sine (crmath::sin4) pay.
// The reads do, now that every Quad operation is the vector unit's own,
// although the lanes move between the vector unit and the core registers
// for every gather: without them "Tube Echo" 279.6 against 263.1, "Tape
// Echo" 325.6 against 307.7, "Digital Mod" 241.1 against 223.1, no model
// fewer. The four-lane sine does not: on four doubles of the scalar unit
// (QuadDoubles above) it takes 32.8 instructions a sine against the scalar
// loop's 31.5 (the table of sines); with it "Pitch Echo" 121.1 against
// 118.9, "Tube Echo" 252.6 against 249.7, "Tape Echo" 298.0 against 297.3
// ("Sweep Echo" 218.3 against 219.0 the one fewer). Either way each lane
// has the bits of the scalar loop.
inline constexpr bool kFourFrameReads = true;
inline constexpr bool kFourLaneSines = false;

}  // namespace kiv::simd
