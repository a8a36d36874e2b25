// Lanes as types: the one header code includes for vector arithmetic.
//
//   Pair      both channels of one frame, lane 0 the left, lane 1 the right
//   Quad      four frames of one channel
//   PairMask  a Pair comparison's answer, all ones in a lane where it holds
//   QuadInts  four 32-bit integers; a Quad comparison's answer (all ones
//             where it holds) is one too
//   QuadDoubles  four doubles, a Quad's lanes widened: the double
//             evaluations of framework/crmath.h, four at a time
//
// Pair and Quad are distinct types on every build, so a Pair where a Quad
// is meant fails to compile everywhere, not on one build. A formula is
// written with plain operators: + - * / (and += -= *= /=) between two
// values of a type, or between one and a float (broadcast to every lane: a
// float converts to either type), comparisons (< <= > >= == !=) that give the mask type,
// and the functions
//
//   fmaOf(a, b, c)       a * b + c rounded once in each lane
//   select(m, a, b)      a where m holds, else b
//   minOf, maxOf         the smaller, the larger (for numbers; of two zeros
//                        or with a NaN the builds may differ)
//   clampOf(x, lo, hi)   x limited to lo .. hi, the lower limit first; a NaN
//                        stays a NaN
//   floorOf(x)           floorf in each lane
//   magnitudeOf(x)       |x|;  signedOne(x): 1 with the sign of x
//   T::load(p), store(p, x)
//                        a Pair: the frame at p[0], p[1]; a Quad: four
//                        consecutive samples at p (neither needs alignment)
//
// and each of them on a float too, so one template serves one sample, both
// channels or four frames. A QuadDoubles has + - * (with a value of its own
// type or a double, broadcast), the negation, fmaOf, QuadDoubles::load(p)
// (four consecutive doubles) and
//
//   widenedOf(q)         a Quad's four floats as doubles (exact)
//   narrowedOf(d)        the four doubles rounded to the nearest floats
//   signsOfLowBits(d)    QuadInts holding, in each lane, the lowest bit of
//                        the double's bits moved to the sign bit (bit 31),
//                        every other bit clear
//
// (The one-lane forms of these are the plain double operations and
// std::fma: framework/crmath.h writes its formulas as templates of both.)
// Each lane gets exactly the IEEE operation the scalar code does (a sum, a
// product, a quotient, a fused step, a comparison, a choice, a conversion),
// so a lane's result is the scalar one's bit for bit under the block's
// flush-to-zero mode, on every build; the tests hold each operation to the
// scalar form lane by lane.
//
// The instructions behind them are in one file per instruction set, chosen
// here and nowhere else:
//
//   x86-64 with AVX and FMA3     avx_fma.h     (compiled with -mfma)
//   64-bit Arm, Advanced SIMD    neon64.h
//   32-bit Arm, NEON and VFPv4   neon_vfpv4.h  (compiled with -mfpu=neon-vfpv4)
//
// (QuadInts is the same on all three, in quad_ints.h, which each includes.)
//
// Each file says where it makes a choice that is not the obvious one, with
// the counts that decided it. A fourth instruction set is a fourth file with
// the same names, and one more line below.
//
// Why files of our own and not a lane library: Debian's header-only xsimd
// 8.1 and Highway 1.0.3 were weighed on a Pair's fused multiply-add over
// frames and a Quad's floor and select (tools/lane-libraries.sh: this
// project's flags, GCC 12.2, each lane against the scalar operations under
// flush-to-zero, instructions per operation counted under qemu; 1024 lanes
// each):
//   xsimd has no two-lane batch on any build: a Pair through a four-lane one
//     took 16, 20 and 19 instructions against 8, 8 and 13 here (x86-64,
//     64-bit Arm, 32-bit Arm). Its four-lane batch on x86-64 under -mfma is
//     SSE4.2's, whose fma is a product and then a sum (6 lanes differ; its
//     fused four-lane form does not compile with AVX on). Its floor of -0
//     is +0 on both Arm builds (128 lanes differ), and on 32-bit Arm the
//     floor and select took 109 against 30.
//   Highway's half-width vectors hold a Pair, and on 64-bit Arm it matched
//     these files (8 and 9, the same bits) once compiled with +crypto. On
//     x86-64 its static target under -mfma is SSSE3 (its SSE4 target also
//     wants AES and CLMUL): MulAdd is a product and a sum (6 lanes differ),
//     Floor is emulated (26 against 9; 128 lanes differ). On 32-bit Arm it
//     needs -mfp16-format=ieee, MulAdd is vmla, not fused (6 lanes differ),
//     and the floor and select took 109 against 30 (128 lanes differ).
// [any thread]
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__)
#include "framework/simd/avx_fma.h"
#elif defined(__aarch64__)
#include "framework/simd/neon64.h"
#elif defined(__arm__)
#include "framework/simd/neon_vfpv4.h"
#else
#error "no lane types for this instruction set (framework/simd/lanes.h)"
#endif

namespace kiv::simd {

// The compound assignments, from the operators of each file: a Pair or a
// Quad with a value of its own type or a float.
template <class T>
inline constexpr bool kLanes = std::is_same_v<T, Pair> || std::is_same_v<T, Quad>;
template <class T, class U>
inline constexpr bool kAssignable = kLanes<T>&& std::is_convertible_v<U, T>;
template <class T, class U, class = std::enable_if_t<kAssignable<T, U>>>
[[gnu::always_inline]] inline T& operator+=(T& a, U b) {
  return a = a + b;
}
template <class T, class U, class = std::enable_if_t<kAssignable<T, U>>>
[[gnu::always_inline]] inline T& operator-=(T& a, U b) {
  return a = a - b;
}
template <class T, class U, class = std::enable_if_t<kAssignable<T, U>>>
[[gnu::always_inline]] inline T& operator*=(T& a, U b) {
  return a = a * b;
}
template <class T, class U, class = std::enable_if_t<kAssignable<T, U>>>
[[gnu::always_inline]] inline T& operator/=(T& a, U b) {
  return a = a / b;
}

// p, as an address the compiler knows nothing about: the loads through it
// stay loads from one base (a table's values would otherwise become
// constants of their own).
[[gnu::always_inline]] inline const double* opaqueAddress(const double* p) {
  asm("" : "+r"(p));
  return p;
}

// The one-lane forms, for templates over float, Pair and Quad.
[[gnu::always_inline]] inline float fmaOf(float a, float b, float c) { return std::fma(a, b, c); }
[[gnu::always_inline]] inline float select(bool m, float a, float b) { return m ? a : b; }
[[gnu::always_inline]] inline float magnitudeOf(float x) { return std::fabs(x); }
[[gnu::always_inline]] inline float signedOne(float x) { return std::copysign(1.0f, x); }

// floorf without a call: 32-bit Arm (VFPv4) has no rounding instruction, so
// there the C library's floorf is a function call. The result is floorf's
// for every finite float, including -0 and the integers; magnitudes from
// 2^23 up (all integral), infinities and NaN come back as they are. The
// conversion truncates toward zero, so it is exact below 2^23. (With
// flush-to-zero a subnormal x is returned as it is, and every later
// operation reads it as the zero floorf would give.)
[[gnu::always_inline]] inline float floorFloat(float x) {
  if (!(std::fabs(x) < 8388608.0f)) return x;
  const float t = static_cast<float>(static_cast<int32_t>(x));
  if (t == x) return x;  // integral: floorf keeps it, and a zero keeps its sign
  return x < 0.0f ? t - 1.0f : t;
}
[[gnu::always_inline]] inline float floorOf(float x) { return floorFloat(x); }

// The bits of a Quad's lanes as integers, and back: the register as it is.
// (A copy through memory instead went through the core registers and the
// stack on 32-bit Arm: "Tube Echo" 285.1 instructions per frame against
// 281.1, "Tape Echo" 334.7 against 331.8, GCC 12.2.)
[[gnu::always_inline]] inline QuadInts bitsOf(Quad x) {
  return QuadInts(reinterpret_cast<isa::Ints4>(x.v));
}
[[gnu::always_inline]] inline Quad floatsOf(QuadInts bits) {
  return Quad(reinterpret_cast<decltype(Quad::v)>(bits.v));
}

}  // namespace kiv::simd
