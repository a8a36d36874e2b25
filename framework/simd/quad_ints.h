// Four 32-bit integers in one 128-bit register, the same on every
// instruction set here: GCC's vector operators on them are each build's own
// integer instructions (the vector unit's on 32-bit Arm too), so each file
// includes this one. A Quad comparison's answer is one (all ones in a lane
// where it holds). Include framework/simd/lanes.h, not this file.
// [any thread]
#pragma once

#include <cstdint>

namespace kiv::simd {

namespace isa {
typedef int32_t Ints4 __attribute__((vector_size(16)));
}  // namespace isa

struct QuadInts {
  isa::Ints4 v;
  QuadInts() = default;
  [[gnu::always_inline]] QuadInts(int32_t x) : v(isa::Ints4{x, x, x, x}) {}
  [[gnu::always_inline]] QuadInts(int32_t a, int32_t b, int32_t c, int32_t d)
      : v(isa::Ints4{a, b, c, d}) {}
  [[gnu::always_inline]] explicit QuadInts(isa::Ints4 x) : v(x) {}
  [[gnu::always_inline]] int32_t operator[](int32_t i) const { return v[i]; }
  [[gnu::always_inline]] friend QuadInts operator+(QuadInts a, QuadInts b) {
    return QuadInts(a.v + b.v);
  }
  [[gnu::always_inline]] friend QuadInts operator-(QuadInts a, QuadInts b) {
    return QuadInts(a.v - b.v);
  }
  [[gnu::always_inline]] friend QuadInts operator&(QuadInts a, QuadInts b) {
    return QuadInts(a.v & b.v);
  }
  [[gnu::always_inline]] friend QuadInts operator|(QuadInts a, QuadInts b) {
    return QuadInts(a.v | b.v);
  }
  [[gnu::always_inline]] friend QuadInts operator^(QuadInts a, QuadInts b) {
    return QuadInts(a.v ^ b.v);
  }
  [[gnu::always_inline]] friend QuadInts operator~(QuadInts a) { return QuadInts(~a.v); }
  [[gnu::always_inline]] friend QuadInts operator==(QuadInts a, QuadInts b) {
    return QuadInts(a.v == b.v);
  }
  [[gnu::always_inline]] friend QuadInts operator<(QuadInts a, QuadInts b) {
    return QuadInts(a.v < b.v);
  }
  [[gnu::always_inline]] friend QuadInts operator<=(QuadInts a, QuadInts b) {
    return QuadInts(a.v <= b.v);
  }
  [[gnu::always_inline]] friend QuadInts operator>(QuadInts a, QuadInts b) {
    return QuadInts(a.v > b.v);
  }
  [[gnu::always_inline]] friend QuadInts operator>=(QuadInts a, QuadInts b) {
    return QuadInts(a.v >= b.v);
  }
  [[gnu::always_inline]] QuadInts& operator&=(QuadInts b) { return *this = *this & b; }
  [[gnu::always_inline]] QuadInts& operator|=(QuadInts b) { return *this = *this | b; }
};

}  // namespace kiv::simd
