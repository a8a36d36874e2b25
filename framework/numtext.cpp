#include "framework/numtext.h"

#include <locale.h>

#include <cfloat>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace kiv::numtext {

namespace {

// A float's exact decimal expansion has at most 149 digits after the point
// (the smallest subnormal is 2^-149), so beyond this precision printf only
// pads zeros; capping keeps the buffer bounded whatever the caller asks.
constexpr int32_t kMaxExactPrecision = 160;

}  // namespace

void appendFixed(std::string& out, float value, int32_t precision) {
  if (precision < 0) precision = 6;
  const int32_t exact = precision > kMaxExactPrecision ? kMaxExactPrecision : precision;
  // Sign, 39 integer digits of FLT_MAX, the point and the digits.
  char buffer[1 + 39 + 1 + kMaxExactPrecision + 8];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, exact);
  if (result.ec == std::errc()) out.append(buffer, result.ptr);
}

void appendGeneral9(std::string& out, double value) {
  char buffer[48];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 9);
  if (result.ec == std::errc()) out.append(buffer, result.ptr);
}

void appendUnsigned(std::string& out, uint32_t value) {
  char buffer[16];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (result.ec == std::errc()) out.append(buffer, result.ptr);
}

void appendInt(std::string& out, int32_t value) {
  char buffer[16];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (result.ec == std::errc()) out.append(buffer, result.ptr);
}

bool parseDouble(const char* text, double& value) {
  // glibc hands out its built-in C locale object here without allocating;
  // a per-call object keeps the framework free of shared mutable state.
  locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  if (c == static_cast<locale_t>(0)) return false;
  char* end = nullptr;
  const double parsed = strtod_l(text, &end, c);
  freelocale(c);
  if (end == text) return false;
  value = parsed;
  return true;
}

float narrowToFloat(double value) {
  // Half an ulp above FLT_MAX: from here on (a tie included, FLT_MAX being
  // odd) round-to-nearest gives infinity, below it FLT_MAX.
  constexpr double kOverflow = static_cast<double>(FLT_MAX) + 0x1p103;
  if (value >= kOverflow) return INFINITY;
  if (value <= -kOverflow) return -INFINITY;
  if (value > static_cast<double>(FLT_MAX)) return FLT_MAX;
  if (value < -static_cast<double>(FLT_MAX)) return -FLT_MAX;
  return static_cast<float>(value);  // in range, infinite or NaN
}

}  // namespace kiv::numtext
