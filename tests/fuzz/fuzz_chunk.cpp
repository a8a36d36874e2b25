// Fuzz target: state chunks as a damaged project file would hand them over
// (effSetChunk). Whatever the bytes, the load answers 1 or 0 without reading
// past them, every parameter keeps a normalized value, the state the plug-in
// then writes loads back and writes itself again byte for byte, and a block
// rendered with the loaded state is finite.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::hostAnswers() = fuzz::HostAnswers();
  fuzz::Effect fx;
  fuzz::check(static_cast<bool>(fx), "no instance");
  fx.call(vst2::effSetSampleRate, 0, 0, nullptr, 1000.0f);  // small delay memory: fast runs

  // The bytes exactly as given: a copy of exactly `size` bytes, so a read
  // past the end is a heap overflow the address sanitizer reports.
  std::vector<uint8_t> bytes(data, data + size);
  const intptr_t loaded = fx.call(vst2::effSetChunk, static_cast<int32_t>(size & 1),
                                  static_cast<intptr_t>(size), size > 0 ? bytes.data() : nullptr);
  fuzz::check(loaded == 0 || loaded == 1, "effSetChunk answered neither 0 nor 1");
  fx.checkParameters();

  const std::vector<uint8_t> saved = fx.chunk();
  std::vector<uint8_t> copy = saved;
  fuzz::check(fx.call(vst2::effSetChunk, 0, static_cast<intptr_t>(copy.size()), copy.data()) == 1,
              "the plug-in refused its own state");
  fuzz::check(fx.chunk() == saved, "a saved state did not reproduce itself");

  fuzz::renderAndCheck(fx, 64, static_cast<uint32_t>(size));
  return 0;
}
