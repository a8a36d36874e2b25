// The vendor request 'KIvs': a JSON description of the parameters and
// programs (type 1), and all plain values written (type 2) or read (type 3)
// in one go.
#include <cmath>
#include <cstring>

#include "framework/numtext.h"
#include "framework/plugin.h"

namespace kiv {

namespace {

// Values of the type argument. The data pointer means something different for each: type 1 stores
// a char pointer through it, type 2 reads a count followed by floats, type 3 writes bare floats.
constexpr int32_t kRequestDescriptor = 1;
constexpr int32_t kRequestSetAll = 2;
constexpr int32_t kRequestGetAll = 3;

constexpr char kHexDigits[] = "0123456789abcdef";

// Quotes and backslashes get a backslash, control bytes become \u00XX, and
// every other byte passes as it is, so UTF-8 text stays UTF-8.
void appendString(std::string& out, const char* text, size_t length) {
  out.push_back('"');
  for (size_t i = 0; i < length; ++i) {
    // Unsigned, because where char is signed a UTF-8 byte such as 0xC3 would be negative, pass the
    // test for control bytes and index the hex table below its start.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20) {
      out.append("\\u00");
      out.push_back(kHexDigits[c >> 4]);
      out.push_back(kHexDigits[c & 0xF]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
}

void appendString(std::string& out, const std::string& text) {
  appendString(out, text.data(), text.size());
}

void appendString(std::string& out, const char* text) {
  // A null text becomes an empty JSON string; strlen must not see a null pointer.
  if (text == nullptr) text = "";
  appendString(out, text, std::strlen(text));
}

// Every number is written as its exact double in "%.9g", which prints every
// float and every 32-bit int that matters here without losing a bit of the
// float.
void appendNumber(std::string& out, double value) { numtext::appendGeneral9(out, value); }

void appendBool(std::string& out, bool value) { out.append(value ? "true" : "false"); }

// The key is copied without escaping, so pass only text free of quotes, backslashes and control
// bytes.
void appendKey(std::string& out, const char* key) {
  out.push_back('"');
  out.append(key);
  out.append("\":");
}

// Writes the members only; the caller supplies the braces and the comma between objects.
void appendParam(std::string& out, int32_t index, const ParamSpec& spec) {
  appendKey(out, "index");
  appendNumber(out, index);
  out.push_back(',');
  appendKey(out, "id");
  appendString(out, spec.id);
  out.push_back(',');
  appendKey(out, "name");
  appendString(out, spec.name);
  out.push_back(',');
  appendKey(out, "unit");
  appendString(out, spec.unit);
  out.push_back(',');
  appendKey(out, "kind");
  appendString(out, paramKindName(spec.kind));
  out.push_back(',');
  appendKey(out, "min");
  appendNumber(out, spec.min);
  out.push_back(',');
  appendKey(out, "max");
  appendNumber(out, spec.max);
  out.push_back(',');
  appendKey(out, "default");
  appendNumber(out, spec.defaultValue);
  out.push_back(',');
  appendKey(out, "skew");
  appendNumber(out, spec.skew);
  out.push_back(',');
  appendKey(out, "log");
  appendBool(out, spec.logScale);
  out.push_back(',');
  appendKey(out, "decimals");
  appendNumber(out, spec.decimals);
  out.push_back(',');
  appendKey(out, "choices");
  out.push_back('[');
  for (size_t i = 0; i < spec.choices.size(); ++i) {
    if (i != 0) out.push_back(',');
    appendString(out, spec.choices[i]);
  }
  out.push_back(']');
}

void appendProgram(std::string& out, const Program& program) {
  appendKey(out, "name");
  appendString(out, program.name);
  out.push_back(',');
  appendKey(out, "values");
  out.push_back('[');
  for (size_t i = 0; i < program.values.size(); ++i) {
    if (i != 0) out.push_back(',');
    appendNumber(out, program.values[i]);
  }
  out.push_back(']');
}

}  // namespace

// Returns 0 for null data, an unknown type or a refused type 2. Otherwise the result is the
// parameter count (types 2 and 3) or the JSON length in bytes (type 1).
int32_t Plugin::descriptorRequest(int32_t type, void* data) {
  if (data == nullptr) return 0;

  if (type == kRequestGetAll) {
    uint8_t* out = static_cast<uint8_t*>(data);
    // No size is passed in, so the caller's buffer must hold numParams() floats. memcpy lets that
    // buffer have any alignment.
    for (int32_t i = 0; i < numParams(); ++i) {
      const float plain = getParamPlain(i);
      std::memcpy(out + static_cast<size_t>(i) * sizeof(float), &plain, sizeof plain);
    }
    return numParams();
  }

  if (type == kRequestSetAll) {
    const uint8_t* in = static_cast<const uint8_t*>(data);
    int32_t count = 0;
    std::memcpy(&count, in, sizeof count);
    // Checked before the first write, so a mismatched list changes nothing.
    if (count != numParams()) return 0;
    for (int32_t i = 0; i < count; ++i) {
      float plain = 0.0f;
      // The floats start right after the 4-byte count: parameter 2 is read from byte 4 + 2 * 4 =
      // 12.
      std::memcpy(&plain, in + sizeof count + static_cast<size_t>(i) * sizeof(float), sizeof plain);
      // Out-of-range values are clamped like any write; a NaN is skipped.
      setParamPlain(i, plain);
    }
    // Raised after the values, with release order, so that the block whose acquire sees the flag
    // also sees them. The reset itself runs in driveBlock, not here.
    resetPending.store(true, std::memory_order_release);
    return count;
  }

  if (type != kRequestDescriptor) return 0;

  // The caller receives a pointer into this member string and must not free it; the next type 1
  // request overwrites the text.
  std::string& out = jsonText;
  out.clear();  // keeps its capacity
  out.push_back('{');
  appendKey(out, "sdkTools");
  appendNumber(out, 1);
  out.push_back(',');
  appendKey(out, "name");
  appendString(out, name);
  out.push_back(',');
  appendKey(out, "vendor");
  appendString(out, vendor);
  out.push_back(',');
  appendKey(out, "uniqueId");
  // Not appendNumber: nine significant digits would turn 4294967295 into 4.2949673e+09. The cast
  // makes a negative id print as its unsigned 32-bit value.
  numtext::appendUnsigned(out, static_cast<uint32_t>(uniqueId));
  out.push_back(',');
  appendKey(out, "version");
  appendNumber(out, version);
  out.push_back(',');
  appendKey(out, "isInstrument");
  appendBool(out, isInstrument);
  out.push_back(',');
  appendKey(out, "mpe");
  // Index 0 is a valid parameter, so only a negative value means false.
  appendBool(out, mpeEnabledParam >= 0);
  out.push_back(',');
  appendKey(out, "numInputs");
  appendNumber(out, numInputs);
  out.push_back(',');
  appendKey(out, "numOutputs");
  appendNumber(out, numOutputs);
  out.push_back(',');
  appendKey(out, "params");
  out.push_back('[');
  // A parameter's place in this array, its "index" member and its slot in the type 2 and 3 float
  // lists are the same number.
  for (int32_t i = 0; i < numParams(); ++i) {
    out.append(i == 0 ? "{" : ",{");
    appendParam(out, i, params[static_cast<size_t>(i)]);
    out.push_back('}');
  }
  out.append("],");
  appendKey(out, "programs");
  out.push_back('[');
  for (size_t i = 0; i < programs.size(); ++i) {
    out.append(i == 0 ? "{" : ",{");
    appendProgram(out, programs[i]);
    out.push_back('}');
  }
  out.append("]}");

  *static_cast<char**>(data) = out.data();
  // The length leaves out the terminating null that follows the text.
  return static_cast<int32_t>(out.size());
}

}  // namespace kiv
