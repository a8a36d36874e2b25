// Fuzz target: texts a user types into a host's parameter field
// (effString2Parameter). The first byte picks the parameter (including
// indexes that do not exist), the rest is the text. A refused text changes
// nothing, an accepted one stores a normalized value, the display text stays
// within its 31 characters, and the display text itself parses back to the
// same display. Capability questions get the same text.
#include "fuzz_support.h"

namespace {

constexpr size_t kDisplayLimit = 31;

// The display text of `index`, checked for its bound: the host's buffer is
// larger than the limit, and nothing past limit + 1 bytes may be touched.
std::string display(fuzz::Effect& fx, int32_t index) {
  char buffer[128];
  std::memset(buffer, 0x55, sizeof buffer);
  fx.call(vst2::effGetParamDisplay, index, 0, buffer);
  const void* end = std::memchr(buffer, '\0', kDisplayLimit + 1);
  fuzz::check(end != nullptr, "a display text without its NUL within 32 bytes");
  for (size_t i = kDisplayLimit + 1; i < sizeof buffer; ++i) {
    fuzz::check(buffer[i] == 0x55, "a display text written past its limit");
  }
  return std::string(buffer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::hostAnswers() = fuzz::HostAnswers();
  fuzz::Effect fx;
  fuzz::check(static_cast<bool>(fx), "no instance");
  fuzz::Reader in(data, size);
  const int32_t index = static_cast<int32_t>(in.byte() % 12) - 1;  // -1 .. 10
  const bool valid = index >= 0 && index < fuzz::kNumParams;
  std::string text = in.text(4096);

  const float before = fx.get(index);
  const intptr_t accepted = fx.call(vst2::effString2Parameter, index, 0, &text[0]);
  fuzz::check(accepted == 0 || accepted == 1, "effString2Parameter answered neither 0 nor 1");
  fuzz::check(valid || accepted == 0, "a text accepted for a parameter that does not exist");
  const float after = fx.get(index);
  if (accepted == 0) {
    fuzz::check(std::memcmp(&before, &after, sizeof before) == 0,
                "a refused text changed the value");
  }
  fx.checkParameters();

  if (valid) {
    std::string shown = display(fx, index);
    fuzz::check(fx.call(vst2::effString2Parameter, index, 0, &shown[0]) == 1,
                "a display text does not parse back");
    fuzz::check(display(fx, index) == shown, "a display text does not parse back to itself");
  }

  const intptr_t can = fx.call(vst2::effCanDo, 0, 0, &text[0]);
  fuzz::check(can >= -1 && can <= 1, "effCanDo answered outside -1..1");
  return 0;
}
