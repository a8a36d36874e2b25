// Both channels of one sample side by side: lane 0 the left, lane 1 the right.
//
// The voice kernel computes its arithmetic on both channels at once. Each
// lane gets exactly the IEEE operation the one-channel code would do (a sum,
// a product, a quotient, a fused multiply-add, a comparison and a choice), so
// a lane's results are bit for bit those of the one-channel code; only the
// number of instructions is halved. On x86-64 and 64-bit Arm a Pair is one
// vector register (SSE with FMA, Advanced SIMD: both IEEE, both honouring
// the flush-to-zero mode). On 32-bit Arm it is one 64-bit register of the
// vector unit, whose two single halves the scalar unit divides (the vector
// unit there has no division); see there.
//
// A Quad is four frames of one channel, for the reads, the sines' arguments,
// the read positions and the mix, which need no division. It is one
// 128-bit register on all three builds. The vector unit of 32-bit Arm always
// flushes subnormals to zero, as its scalar unit does under the block
// driver's flush-to-zero, and rounds to nearest, so there too each lane's
// result is the scalar operation's, bit for bit. Whether the four-frame
// loops run on a build is kFourFrameLoops below.
//
// The same formulas serve one channel: select, fmaOf and splat have float
// forms (dsp.h), and softClip and tanhApprox are written for either.
// [any thread]
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__aarch64__) || defined(__arm__)
#include <arm_neon.h>
#endif

namespace echo {

// floorf without a call: 32-bit Arm (VFPv4) has no rounding instruction, so
// there the C library's floorf is a function call, several per sample. The
// result is floorf's for every finite float, including -0 and the integers;
// magnitudes from 2^23 up (all integral), infinities and NaN come back as they
// are. The conversion truncates toward zero, so it is exact below 2^23.
// (With flush-to-zero a subnormal x is returned as it is, and every later
// operation reads it as the zero floorf would give; no phase or quantizer
// value the engine floors is ever subnormal.)
[[gnu::always_inline]] inline float floorFloat(float x) {
  if (!(std::fabs(x) < 8388608.0f)) return x;
  const float t = static_cast<float>(static_cast<int32_t>(x));
  if (t == x) return x;  // integral: floorf keeps it, and a zero keeps its sign
  return x < 0.0f ? t - 1.0f : t;
}

#if defined(__x86_64__) || defined(__aarch64__)

// One 128-bit register; lanes 2 and 3 repeat lanes 0 and 1, so they never
// hold anything the real lanes would not (no stray subnormal, no division by
// zero).
typedef float Pair __attribute__((vector_size(16)));
typedef int32_t PairMask __attribute__((vector_size(16)));  // all ones where true

[[gnu::always_inline]] inline Pair select(PairMask m, Pair a, Pair b) { return m ? a : b; }
[[gnu::always_inline]] inline Pair pairOf(float left, float right) {
  return Pair{left, right, left, right};
}

// a * b + c rounded once, in each lane: the fused instruction itself.
[[gnu::always_inline]] inline Pair fmaOf(Pair a, Pair b, Pair c) {
#if defined(__x86_64__)
  return _mm_fmadd_ps(a, b, c);
#else
  return vfmaq_f32(c, a, b);
#endif
}

// floorf in each lane (SSE4.1 round toward minus infinity, frintm): the
// instruction floorf itself becomes on these targets.
[[gnu::always_inline]] inline Pair floorOf(Pair a) {
#if defined(__x86_64__)
  return _mm_floor_ps(a);
#else
  return vrndmq_f32(a);
#endif
}

// x limited to lo .. hi in each lane, lower limit first; a NaN stays the
// NaN it is, as the comparisons of a select leave it.
[[gnu::always_inline]] inline Pair clampOf(Pair x, Pair lo, Pair hi) {
#if defined(__x86_64__)
  return _mm_min_ps(hi, _mm_max_ps(lo, x));  // (each takes its second operand for a NaN)
#else
  return vminq_f32(vmaxq_f32(x, lo), hi);  // (a NaN in, the NaN out)
#endif
}
inline constexpr bool kPairClamps = true;

// The pair's two lanes to p[0], p[1]: one store.
[[gnu::always_inline]] inline void storePair(float* p, Pair w) {
#if defined(__x86_64__)
  _mm_storel_pi(reinterpret_cast<__m64*>(p), w);
#else
  vst1_f32(p, vget_low_f32(w));
#endif
}

// The pair at p[0], p[1] (the left and right sample of one frame, side by
// side in memory), its lanes repeated: one load.
[[gnu::always_inline]] inline Pair loadPair(const float* p) {
#if defined(__x86_64__)
  double both;
  std::memcpy(&both, p, sizeof both);
  return _mm_castpd_ps(_mm_set1_pd(both));
#else
  return vreinterpretq_f32_f64(vdupq_lane_f64(vreinterpret_f64_f32(vld1_f32(p)), 0));
#endif
}

#else

// On 32-bit Arm a Pair is one 64-bit register of the vector unit; sums,
// differences, products, fused steps, limits and choices are its own
// instructions, written as intrinsics (the compiler would do generic vector
// arithmetic on floats in scalar registers here). Quotients, comparisons
// and the floor are made lane by lane in the scalar unit, whose registers
// are the same: that unit has the division the vector unit lacks, and the
// compiler makes the vector unit's float comparisons there anyway.
struct PairMask {
  uint32x2_t bits;  // all ones where true
};

struct Pair {
  float32x2_t v;
  [[gnu::always_inline]] float operator[](int32_t i) const { return v[i]; }
};

[[gnu::always_inline]] inline Pair pairOf(float left, float right) {
  return Pair{vset_lane_f32(right, vdup_n_f32(left), 1)};
}
[[gnu::always_inline]] inline Pair operator+(Pair a, Pair b) { return {vadd_f32(a.v, b.v)}; }
[[gnu::always_inline]] inline Pair operator-(Pair a, Pair b) { return {vsub_f32(a.v, b.v)}; }
[[gnu::always_inline]] inline Pair operator*(Pair a, Pair b) { return {vmul_f32(a.v, b.v)}; }
// The scalar unit's division of each lane, on the two single registers that
// make up a 64-bit one (d0 is s0 and s1): no trip through the core
// registers.
[[gnu::always_inline]] inline Pair operator/(Pair a, Pair b) {
  register float32x2_t x asm("d0") = a.v;
  register float32x2_t y asm("d1") = b.v;
  asm("vdiv.f32 s0, s0, s2\n\tvdiv.f32 s1, s1, s3" : "+w"(x) : "w"(y));
  return {x};
}
[[gnu::always_inline]] inline Pair operator+(float a, Pair b) { return Pair{vdup_n_f32(a)} + b; }
[[gnu::always_inline]] inline Pair operator-(float a, Pair b) { return Pair{vdup_n_f32(a)} - b; }
[[gnu::always_inline]] inline Pair operator*(float a, Pair b) { return Pair{vdup_n_f32(a)} * b; }
[[gnu::always_inline]] inline Pair operator+(Pair a, float b) { return a + Pair{vdup_n_f32(b)}; }
[[gnu::always_inline]] inline Pair operator-(Pair a, float b) { return a - Pair{vdup_n_f32(b)}; }
[[gnu::always_inline]] inline Pair operator*(Pair a, float b) { return a * Pair{vdup_n_f32(b)}; }
[[gnu::always_inline]] inline Pair operator/(Pair a, float b) { return a / Pair{vdup_n_f32(b)}; }

// Comparisons on the bits, as integers: the vector unit compares integers
// itself (its float comparisons the compiler would make in scalar
// registers). orderKey maps every number to an integer of the same order
// (-0 and +0 both to 0); a comparison with a NaN is false.
[[gnu::always_inline]] inline int32x2_t orderKey(Pair a) {
  const int32x2_t bits = vreinterpret_s32_f32(a.v);
  const int32x2_t magnitude = vand_s32(bits, vdup_n_s32(0x7fffffff));
  return vbsl_s32(vclt_s32(bits, vdup_n_s32(0)), vneg_s32(magnitude), magnitude);
}
[[gnu::always_inline]] inline uint32x2_t isNumber(Pair a) {
  return vcle_s32(vand_s32(vreinterpret_s32_f32(a.v), vdup_n_s32(0x7fffffff)),
                  vdup_n_s32(0x7f800000));
}
[[gnu::always_inline]] inline PairMask operator>=(Pair a, Pair b) {
  return {vand_u32(vcge_s32(orderKey(a), orderKey(b)), vand_u32(isNumber(a), isNumber(b)))};
}
[[gnu::always_inline]] inline PairMask operator>(Pair a, Pair b) {
  return {vand_u32(vcgt_s32(orderKey(a), orderKey(b)), vand_u32(isNumber(a), isNumber(b)))};
}
[[gnu::always_inline]] inline PairMask operator>=(Pair a, float b) {
  return a >= Pair{vdup_n_f32(b)};
}
[[gnu::always_inline]] inline PairMask operator<=(Pair a, float b) {
  return Pair{vdup_n_f32(b)} >= a;
}
[[gnu::always_inline]] inline PairMask operator>(Pair a, float b) {
  return a > Pair{vdup_n_f32(b)};
}
[[gnu::always_inline]] inline PairMask operator<(Pair a, float b) {
  return Pair{vdup_n_f32(b)} > a;
}

[[gnu::always_inline]] inline Pair select(PairMask m, Pair a, Pair b) {
  return {vbsl_f32(m.bits, a.v, b.v)};
}
[[gnu::always_inline]] inline Pair fmaOf(Pair a, Pair b, Pair c) {
  return {vfma_f32(c.v, a.v, b.v)};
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
  return {vbsl_f32(keep, a.v, small)};
}
[[gnu::always_inline]] inline Pair loadPair(const float* p) { return {vld1_f32(p)}; }
[[gnu::always_inline]] inline void storePair(float* p, Pair w) { vst1_f32(p, w.v); }
// The vector unit's minimum and maximum: like the scalar unit's comparisons
// for every number (only a NaN, which no signal reaching them holds, comes
// out as the default NaN).
[[gnu::always_inline]] inline Pair clampOf(Pair x, Pair lo, Pair hi) {
  return {vmin_f32(vmax_f32(x.v, lo.v), hi.v)};
}
inline constexpr bool kPairClamps = true;

#endif

// Four frames of one channel side by side: all four lanes in use.
#if defined(__x86_64__) || defined(__aarch64__)
typedef Pair Quad;
typedef PairMask QuadInts;

// True when any lane of the comparison holds.
[[gnu::always_inline]] inline bool anyLane(QuadInts m) {
#if defined(__x86_64__)
  return _mm_movemask_ps(_mm_castsi128_ps(reinterpret_cast<__m128i>(m))) != 0;
#else
  return vmaxvq_u32(vreinterpretq_u32_s32(m)) != 0;
#endif
}
#else
typedef float Quad __attribute__((vector_size(16)));
typedef int32_t QuadInts __attribute__((vector_size(16)));

[[gnu::always_inline]] inline Quad select(QuadInts m, Quad a, Quad b) { return m ? a : b; }
[[gnu::always_inline]] inline Quad fmaOf(Quad a, Quad b, Quad c) { return vfmaq_f32(c, a, b); }

// floorFloat in each lane: this vector unit has no rounding instruction.
[[gnu::always_inline]] inline Quad floorOf(Quad x) {
  const Quad zero = {0.0f, 0.0f, 0.0f, 0.0f};
  const Quad limit = {8388608.0f, 8388608.0f, 8388608.0f, 8388608.0f};
  const QuadInts small = vabsq_f32(x) < limit;
  const Quad t = __builtin_convertvector(__builtin_convertvector(small ? x : zero, QuadInts), Quad);
  const Quad below = x < zero ? t - 1.0f : t;
  return (small & (t != x)) ? below : x;
}

[[gnu::always_inline]] inline bool anyLane(QuadInts m) {
  const uint32x4_t bits = vreinterpretq_u32_s32(m);
  uint32x2_t any = vorr_u32(vget_low_u32(bits), vget_high_u32(bits));
  any = vpmax_u32(any, any);
  return vget_lane_u32(any, 0) != 0;
}
#endif

// Whether the four-frame loops of the modulated reads and of the sines
// (sinesOf) run. The scalar loops after them do the same operations frame
// by frame, so both give the same bits on every build (on 32-bit Arm the
// golden renders and the reference test pass either way). On 32-bit Arm
// they cost more instructions per frame than the scalar loops, measured
// under qemu: "Digital Mod" 252 against 242, "Tape Echo" 333 against 329
// ("Tube Echo" 276 against 278). Lanes move between the vector unit and the
// core registers for every gather, and that build's sin4 is its scalar sine
// four times. So it runs their scalar loops. (The four-frame loops of the
// reads at one position, of the sines' arguments, of the read positions and
// of the mix pay on every build and always run.)
#if defined(__arm__)
inline constexpr bool kFourFrameLoops = false;
#else
inline constexpr bool kFourFrameLoops = true;
#endif

[[gnu::always_inline]] inline Quad quadOf(float x) { return Quad{x, x, x, x}; }
[[gnu::always_inline]] inline QuadInts quadOf(int32_t x) { return QuadInts{x, x, x, x}; }

// Four consecutive samples as a Quad, and back: one load, one store.
[[gnu::always_inline]] inline Quad loadQuad(const float* p) {
  Quad q;
  std::memcpy(&q, p, sizeof q);
  return q;
}
[[gnu::always_inline]] inline void storeQuad(float* p, Quad q) { std::memcpy(p, &q, sizeof q); }

// Four frames of two channels into out[0 .. 3][0 .. 1], side by side.
[[gnu::always_inline]] inline void storeInterleaved(float (*out)[2], Quad left, Quad right) {
#if defined(__x86_64__)
  _mm_storeu_ps(&out[0][0], _mm_unpacklo_ps(left, right));
  _mm_storeu_ps(&out[2][0], _mm_unpackhi_ps(left, right));
#else
  float32x4x2_t both;
  both.val[0] = left;
  both.val[1] = right;
  vst2q_f32(&out[0][0], both);
#endif
}

// Four frames of two channels side by side, in[0 .. 3][0 .. 1], apart.
[[gnu::always_inline]] inline void loadDeinterleaved(const float (*in)[2], Quad& left,
                                                     Quad& right) {
#if defined(__x86_64__)
  const __m128 a = _mm_loadu_ps(&in[0][0]), b = _mm_loadu_ps(&in[2][0]);
  left = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
  right = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
#else
  const float32x4x2_t both = vld2q_f32(&in[0][0]);
  left = both.val[0];
  right = both.val[1];
#endif
}

// Adds four frames of two channels to out[0 .. 3][0 .. 1]: out + left, out
// + right in each lane.
[[gnu::always_inline]] inline void addInterleaved(float (*out)[2], Quad left, Quad right) {
#if defined(__x86_64__)
  _mm_storeu_ps(&out[0][0], _mm_add_ps(_mm_loadu_ps(&out[0][0]), _mm_unpacklo_ps(left, right)));
  _mm_storeu_ps(&out[2][0], _mm_add_ps(_mm_loadu_ps(&out[2][0]), _mm_unpackhi_ps(left, right)));
#else
  float32x4x2_t both = vld2q_f32(&out[0][0]);
  both.val[0] = vaddq_f32(both.val[0], left);
  both.val[1] = vaddq_f32(both.val[1], right);
  vst2q_f32(&out[0][0], both);
#endif
}

// Frames 0 .. frames - 1 of two channels side by side: out[i] holds
// frame i of the left and of the right channel. Four frames at a time, two
// loads and a store of both registers interleaved (on every build: no
// arithmetic, so nothing to round).
inline void interleave(const float* left, const float* right, int32_t frames, float (*out)[2]) {
  int32_t i = 0;
  for (; i + 4 <= frames; i += 4)
    storeInterleaved(out + i, loadQuad(left + i), loadQuad(right + i));
  for (; i < frames; ++i) out[i][0] = left[i], out[i][1] = right[i];
}

// a - b in each lane. (On 32-bit Arm the compiler does generic vector
// arithmetic on floats in scalar registers, so a Quad's takes the vector
// unit's own operation there.)
template <typename T>
[[gnu::always_inline]] inline T differenceOf(T a, T b) {
  return a - b;
}
// a * b in each lane, as differenceOf.
template <typename T>
[[gnu::always_inline]] inline T productOf(T a, T b) {
  return a * b;
}
#if defined(__arm__)
[[gnu::always_inline]] inline Quad differenceOf(Quad a, Quad b) { return vsubq_f32(a, b); }
[[gnu::always_inline]] inline Quad productOf(Quad a, Quad b) { return vmulq_f32(a, b); }
// x limited to lo .. hi in each lane, as a Pair's clampOf.
[[gnu::always_inline]] inline Quad clampOf(Quad x, Quad lo, Quad hi) {
  return vminq_f32(vmaxq_f32(x, lo), hi);
}
#endif

// Each lane as it is where it holds a finite float, else 0 (the test on the
// magnitude's bits: above the largest finite float's are the infinity's
// and every NaN's).
[[gnu::always_inline]] inline Quad finiteOrZero(Quad x) {
  QuadInts bits;
  std::memcpy(&bits, &x, sizeof bits);
  bits &= (bits & 0x7fffffff) <= 0x7f7fffff;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

// The larger of two magnitudes (non-negative, neither a NaN), without a
// branch: a > b ? a : b. Equal magnitudes have the same bits, so where the
// instruction takes the other one the result is the same.
[[gnu::always_inline]] inline float largerOf(float a, float b) {
#if defined(__aarch64__)
  return __builtin_fmaxf(a, b);
#else
  return a > b ? a : b;
#endif
}

// x limited to 0 .. 1 for an x that is never a NaN or -0, without a
// branch: where the instructions exist, the minimum and maximum (which take
// -0 below +0; the comparisons would keep a -0).
[[gnu::always_inline]] inline float limitedToUnit(float x) {
#if defined(__aarch64__)
  return __builtin_fminf(__builtin_fmaxf(x, 0.0f), 1.0f);
#elif defined(__arm__)
  // (The vector unit's maximum and minimum: the scalar unit has none, and
  // the compiler would branch.)
  const float32x2_t v = vmin_f32(vmax_f32(vdup_n_f32(x), vdup_n_f32(0.0f)), vdup_n_f32(1.0f));
  return vget_lane_f32(v, 0);
#else
  x = x < 0.0f ? 0.0f : x;
  return x > 1.0f ? 1.0f : x;
#endif
}

// a + b in each lane, as differenceOf: on 32-bit Arm a Quad's takes the
// vector unit's own operation.
template <typename T>
[[gnu::always_inline]] inline T sumOf(T a, T b) {
  return a + b;
}
#if defined(__arm__)
[[gnu::always_inline]] inline Quad sumOf(Quad a, Quad b) { return vaddq_f32(a, b); }
#endif

// a / b in each lane. (The vector unit of 32-bit Arm has no division: there
// the lanes divide one by one.)
[[gnu::always_inline]] inline Quad quotientOf(Quad a, float b) {
#if defined(__arm__)
  return Quad{a[0] / b, a[1] / b, a[2] / b, a[3] / b};
#else
  return a / b;
#endif
}

// The lanes in the opposite order: lane 0 gets lane 3.
[[gnu::always_inline]] inline Quad reversedOf(Quad q) {
#if defined(__x86_64__)
  return _mm_shuffle_ps(q, q, _MM_SHUFFLE(0, 1, 2, 3));
#else
  const float32x4_t pairs = vrev64q_f32(q);
  return vextq_f32(pairs, pairs, 2);
#endif
}

// |x|, and 1 with the sign of x, in each lane.
[[gnu::always_inline]] inline float magnitudeOf(float x) { return std::fabs(x); }
[[gnu::always_inline]] inline float signedOne(float x) { return std::copysign(1.0f, x); }
#if defined(__x86_64__)
[[gnu::always_inline]] inline Pair magnitudeOf(Pair x) {
  return _mm_andnot_ps(_mm_set1_ps(-0.0f), x);
}
[[gnu::always_inline]] inline Pair signedOne(Pair x) {
  return _mm_or_ps(_mm_and_ps(_mm_set1_ps(-0.0f), x), _mm_set1_ps(1.0f));
}
#elif defined(__aarch64__)
[[gnu::always_inline]] inline Pair magnitudeOf(Pair x) { return vabsq_f32(x); }
[[gnu::always_inline]] inline Pair signedOne(Pair x) {
  return vbslq_f32(vdupq_n_u32(0x80000000u), x, vdupq_n_f32(1.0f));
}
#else
[[gnu::always_inline]] inline Pair magnitudeOf(Pair x) { return {vabs_f32(x.v)}; }
[[gnu::always_inline]] inline Pair signedOne(Pair x) {
  return {vbsl_f32(vdup_n_u32(0x80000000u), x.v, vdup_n_f32(1.0f))};
}
#endif

// Has both values computed before a choice between them, so the compiler
// chooses with a select instead of a branch that computes only one (a
// branch on the signal).
[[gnu::always_inline]] inline void bothComputed(float& a, float& b) {
#if defined(__x86_64__)
  asm("" : "+x"(a), "+x"(b));
#elif defined(__aarch64__)
  asm("" : "+w"(a), "+w"(b));
#else
  asm("" : "+t"(a), "+t"(b));
#endif
}

// a where x > limit, else b (b for a NaN), both computed and chosen
// without a branch. (On 64-bit Arm the compiler would still branch to move
// one into place: there the comparison and the choice are written out.)
[[gnu::always_inline]] inline float selectAbove(float x, float limit, float a, float b) {
#if defined(__aarch64__)
  float r;
  asm("fcmp %s1, %s2\n\tfcsel %s0, %s3, %s4, gt"
      : "=w"(r)
      : "w"(x), "w"(limit), "w"(a), "w"(b)
      : "cc");
  return r;
#else
  bothComputed(a, b);
  return x > limit ? a : b;
#endif
}

// The one-channel forms.
[[gnu::always_inline]] inline float select(bool m, float a, float b) { return m ? a : b; }
[[gnu::always_inline]] inline float fmaOf(float a, float b, float c) { return std::fma(a, b, c); }

// A constant in every lane.
template <typename T>
[[gnu::always_inline]] inline T splat(float x);
template <>
[[gnu::always_inline]] inline float splat<float>(float x) {
  return x;
}
template <>
[[gnu::always_inline]] inline Pair splat<Pair>(float x) {
  return pairOf(x, x);
}
#if defined(__arm__)
template <>
[[gnu::always_inline]] inline Quad splat<Quad>(float x) {
  return quadOf(x);
}
#endif

}  // namespace echo
