// Number texts that never follow the process locale.
//
// A host may run with any LC_NUMERIC (a decimal comma, say); display texts,
// typed values and the descriptor's numbers must read the same everywhere, so
// every number text of the framework goes through these helpers, which give
// and take exactly what the C locale's printf and strtod do. [host thread]
#pragma once

#include <cstdint>
#include <string>

namespace kiv::numtext {

// printf "%.*f" with `precision` digits after the point (a negative precision
// means 6, as in printf). A precision above 160 is taken as 160: every float
// is exact by then, so printf would only pad zeros beyond it.
void appendFixed(std::string& out, float value, int32_t precision);

// printf "%.9g" of a double.
void appendGeneral9(std::string& out, double value);

// printf "%u".
void appendUnsigned(std::string& out, uint32_t value);

// printf "%d".
void appendInt(std::string& out, int32_t value);

// strtod in the C locale: leading white space, sign, decimal, hexadecimal,
// exponent, "inf" and "nan" forms; characters after the number are ignored.
// False when no character forms a number.
bool parseDouble(const char* text, double& value);

// A double narrowed to float the way IEEE round-to-nearest does it, including
// overflow to infinity (a plain cast of an out-of-range double is undefined).
float narrowToFloat(double value);

}  // namespace kiv::numtext
