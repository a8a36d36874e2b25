// Fuzz target: a sane but hostile host. The input decodes to a sequence of
// dispatcher calls (any opcode, index, value and float), parameter writes
// and reads, MIDI lists and audio blocks (random sizes, in-place and null
// channel layouts, NaN, infinities and huge samples), with random sample
// rates (zero, negative, NaN, 1 Hz, far beyond any real rate) and random
// transport answers. Every pointer the host passes is valid for what the
// opcode reads or writes, and sized exactly, so the address sanitizer sees
// any access beyond it. What must hold throughout: no crash, no undefined
// behaviour, no leak, texts within their limits, parameters normalized,
// every output sample finite.
#include <algorithm>
#include <memory>

#include "fuzz_support.h"

namespace {

using fuzz::check;
using fuzz::Effect;
using fuzz::Reader;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The bound on audio per input, so that one input cannot run for long.
constexpr int64_t kMaxFramesPerInput = 1 << 14;
constexpr int32_t kMaxSteps = 64;

// Character limits of the text answers (the host's buffer holds one more).
int32_t textLimit(int32_t opcode) {
  switch (opcode) {
    case vst2::effGetProgramName:
    case vst2::effGetProgramNameIndexed:
      return 24;
    case vst2::effGetParamLabel:
    case vst2::effGetParamDisplay:
    case vst2::effGetParamName:
      return 31;
    case vst2::effGetEffectName:
      return 32;
    case vst2::effGetVendorString:
    case vst2::effGetProductString:
      return 64;
    default:
      return -1;
  }
}

// A sample rate: mostly low or hostile ones (zero, negative, NaN, infinite,
// denormal-small, which the engine takes as its lowest rate), sometimes a
// studio rate, rarely one beyond the engine's upper bound. Each change makes
// the next block prepare (zero) the delay memory for the new rate, and that
// dominates the run time at the high rates.
float sampleRate(Reader& in) {
  const float low[] = {8000.0f, 11025.0f, 1.0f,   0.0f, -1.0f, -44100.0f, kNaN,
                       kInf,    -kInf,    1e-30f, 2.0f, 63.0f, 4000.0f};
  const float studio[] = {22050.0f, 32000.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f};
  const float huge[] = {1.0e6f, 3.0e6f, 1.0e9f, FLT_MAX};
  const uint8_t which = in.byte();
  if (which < 16) return in.pick(huge);
  if (which < 64) return in.pick(studio);
  return in.pick(low);
}

int32_t index(Reader& in) {
  const int32_t pool[] = {0,
                          1,
                          2,
                          3,
                          4,
                          5,
                          6,
                          7,
                          8,
                          9,
                          15,
                          16,
                          -1,
                          std::numeric_limits<int32_t>::min(),
                          std::numeric_limits<int32_t>::max()};
  return in.byte() < 230 ? in.pick(pool) : in.range(-1000, 1000);
}

intptr_t value(Reader& in) {
  const intptr_t pool[] = {0,
                           1,
                           2,
                           7,
                           15,
                           16,
                           -1,
                           64,
                           512,
                           8192,
                           1 << 20,
                           std::numeric_limits<int32_t>::max(),
                           std::numeric_limits<int32_t>::min(),
                           std::numeric_limits<intptr_t>::max()};
  return in.byte() < 230 ? in.pick(pool) : static_cast<intptr_t>(in.u32());
}

// A text the host sends (capability names, typed values, program names).
std::string text(Reader& in) {
  const char* const pool[] = {"receiveVstTimeInfo",
                              "bypass",
                              "offline",
                              "MPE",
                              "kivMPESettings",
                              "1/8",
                              "Tape Echo",
                              "On",
                              "nan",
                              " 2.5x",
                              "0x1p3",
                              "-inf",
                              "1e39",
                              "",
                              "Reverse",
                              "300",
                              "-12.5"};
  if (in.byte() < 128) return pool[in.byte() % (sizeof pool / sizeof pool[0])];
  return in.text(300);
}

// A text answer into a buffer larger than the opcode's limit: the answer is
// terminated within limit + 1 bytes and nothing after that is touched (a
// refused request leaves the whole buffer as it was).
void textCall(Effect& fx, int32_t opcode, int32_t idx, intptr_t val, float opt, bool null) {
  const int32_t limit = textLimit(opcode);
  std::vector<char> buffer(512, 0x55);
  fx.call(opcode, idx, val, null ? nullptr : buffer.data(), opt);
  if (null || limit < 0) return;
  const bool untouched =
      std::all_of(buffer.begin(), buffer.end(), [](char c) { return c == 0x55; });
  if (untouched) return;  // a refused request writes nothing
  check(std::memchr(buffer.data(), '\0', static_cast<size_t>(limit) + 1) != nullptr,
        "a text answer without its NUL within the limit");
  for (size_t i = static_cast<size_t>(limit) + 1; i < buffer.size(); ++i) {
    check(buffer[i] == 0x55, "a text answer written past its limit");
  }
}

// A host's VstEvents list with MIDI, SysEx and null entries; occasionally
// more events than the plug-in's queue holds.
void sendEvents(Effect& fx, Reader& in) {
  const uint8_t b = in.byte();
  const size_t count = b > 250 ? 1100 : b % 9;
  std::vector<vst2::VstMidiEvent> events(count);
  std::vector<void*> words(2 + std::max<size_t>(count, 2), nullptr);
  for (size_t i = 0; i < count; ++i) {
    vst2::VstMidiEvent& e = events[i];
    const uint8_t kind = in.byte();
    e.type = kind < 200 ? vst2::kVstMidiType : (kind < 240 ? vst2::kVstSysExType : kind);
    e.byteSize = sizeof e;
    e.deltaFrames = in.byte() < 200 ? in.byte() * 8 : in.range(-100000, 100000);
    for (int k = 0; k < 3; ++k) e.midiData[k] = static_cast<char>(in.byte());
    words[2 + i] = kind == 255 ? nullptr : &e;
  }
  auto* list = reinterpret_cast<vst2::VstEvents*>(words.data());
  list->numEvents = b == 250 ? -5 : static_cast<int32_t>(count);
  check(fx.call(vst2::effProcessEvents, 0, 0, in.byte() == 7 ? nullptr : list) == 1,
        "effProcessEvents did not answer 1");
}

// One audio block in one of the layouts hosts use (or misuse).
void audioBlock(Effect& fx, Reader& in, int64_t& framesLeft) {
  const int32_t sizes[] = {1, 2, 3, 16, 63, 64, 128, 256, 500, 512, 1024, 4096, 0, -1};
  int32_t frames = in.byte() < 200 ? in.pick(sizes) : in.range(1, 2048);
  if (frames > framesLeft) frames = static_cast<int32_t>(std::max<int64_t>(framesLeft, 0));
  const size_t n = frames > 0 ? static_cast<size_t>(frames) : 0;
  framesLeft -= static_cast<int64_t>(n);

  // Exactly sized buffers (a zero-frame block gets one-sample buffers).
  std::vector<std::unique_ptr<float[]>> buffers;
  auto buffer = [&] {
    buffers.emplace_back(new float[std::max<size_t>(n, 1)]());
    return buffers.back().get();
  };
  float* inputs[2] = {buffer(), buffer()};
  float* outputs[2] = {buffer(), buffer()};

  const uint8_t signal = in.byte() % 4;
  const float specials[] = {kNaN, kInf, -kInf, FLT_MAX, -FLT_MAX, 1e-40f, -0.0f, 1e30f};
  uint32_t seed = in.u32();
  for (int c = 0; c < 2; ++c) {
    for (size_t i = 0; i < n; ++i) {
      seed = seed * 1664525u + 1013904223u;
      float x = static_cast<float>(seed >> 8) * (1.0f / 8388608.0f) - 1.0f;
      if (signal == 0) x = 0.0f;
      if (signal == 2 && (seed >> 28) == 0) x = specials[(seed >> 4) % 8];
      if (signal == 3) x = specials[(seed >> 4) % 8];
      inputs[c][i] = x;
    }
  }

  float** ins = inputs;
  float** outs = outputs;
  switch (in.byte() % 8) {
    case 1:  // in place
      outputs[0] = inputs[0];
      outputs[1] = inputs[1];
      break;
    case 2:  // no input array
      ins = nullptr;
      break;
    case 3:  // a missing input channel
      inputs[in.byte() & 1] = nullptr;
      break;
    case 4:  // a missing output channel
      outputs[in.byte() & 1] = nullptr;
      break;
    case 5:  // both outputs in one buffer
      outputs[1] = outputs[0];
      break;
    case 6:  // no output array: refused
      outs = nullptr;
      break;
    default:
      break;
  }
  fx.process(ins, outs, frames);
  if (outs == nullptr) return;
  for (int c = 0; c < 2; ++c) {
    if (outputs[c] == nullptr) continue;
    for (size_t i = 0; i < n; ++i)
      check(std::isfinite(outputs[c][i]), "a non-finite output sample");
  }
}

// The vendor-specific requests: the descriptor and all-values exchange, the
// MPE settings, and indexes nobody defined.
void vendorRequest(Effect& fx, Reader& in) {
  const int32_t which = in.byte() % 3;
  const int32_t type = in.range(-1, 4);
  if (which == 0) {
    switch (type) {
      case 1: {
        char* json = nullptr;
        const intptr_t length =
            fx.call(vst2::effVendorSpecific, fuzz::kDescriptorRequest, 1, &json);
        check(length > 0 && json != nullptr && std::strlen(json) == static_cast<size_t>(length),
              "the descriptor length does not match its text");
        break;
      }
      case 2: {
        const int32_t count = in.flag() ? fuzz::kNumParams : in.range(-2, 12);
        // The count word and as many floats as it claims (none when negative).
        std::vector<uint8_t> record(4 + 4 * static_cast<size_t>(std::max(count, 0)));
        std::memcpy(record.data(), &count, 4);
        for (int32_t i = 0; i < count; ++i) {
          const float v = in.value();
          std::memcpy(record.data() + 4 + 4 * i, &v, 4);
        }
        const intptr_t r =
            fx.call(vst2::effVendorSpecific, fuzz::kDescriptorRequest, 2, record.data());
        check(r == 0 || (r == fuzz::kNumParams && count == fuzz::kNumParams),
              "set-all-values answered a wrong count");
        break;
      }
      case 3: {
        std::vector<float> values(fuzz::kNumParams);
        check(fx.call(vst2::effVendorSpecific, fuzz::kDescriptorRequest, 3, values.data()) ==
                  fuzz::kNumParams,
              "get-all-values answered a wrong count");
        break;
      }
      default: {
        std::vector<uint8_t> scratch(64);
        check(fx.call(vst2::effVendorSpecific, fuzz::kDescriptorRequest, type,
                      in.flag() ? scratch.data() : nullptr) == 0,
              "an unknown descriptor request was answered");
        break;
      }
    }
  } else if (which == 1) {
    std::vector<int32_t> record(16);
    record[0] = in.flag() ? 64 : in.range(-1, 200);
    for (size_t i = 1; i < record.size(); ++i) record[i] = in.range(-3, 20);
    fx.call(vst2::effVendorSpecific, fuzz::kMpeRequest, type,
            in.byte() == 3 ? nullptr : record.data());
  } else {
    std::vector<uint8_t> scratch(256);
    fx.call(vst2::effVendorSpecific, static_cast<int32_t>(in.u32()), value(in), scratch.data(),
            in.value());
  }
}

void dispatch(Effect& fx, Reader& in) {
  const uint8_t pickOp = in.byte();
  const int32_t outside[] = {-1, 80, 81, 1000, -1000};  // no opcode of the table
  const int32_t opcode = pickOp < 240 ? pickOp % 81 : in.pick(outside);
  const int32_t idx = index(in);
  const intptr_t val = value(in);
  const float opt = in.value();
  const bool null = in.byte() < 20;

  switch (opcode) {
    case vst2::effClose:
      fx.renew();
      return;
    case vst2::effGetProgramName:
    case vst2::effGetParamLabel:
    case vst2::effGetParamDisplay:
    case vst2::effGetParamName:
    case vst2::effGetProgramNameIndexed:
    case vst2::effGetEffectName:
    case vst2::effGetVendorString:
    case vst2::effGetProductString:
    case vst2::effGetErrorText:
      textCall(fx, opcode, idx, val, opt, null);
      return;
    case vst2::effSetSampleRate:
      fx.call(opcode, idx, val, nullptr, sampleRate(in));
      return;
    case vst2::effSetProgramName:
    case vst2::effString2Parameter:
    case vst2::effCanDo: {
      std::string t = text(in);
      const intptr_t r = fx.call(opcode, idx, val, null ? nullptr : &t[0], opt);
      if (opcode == vst2::effCanDo) check(r >= -1 && r <= 1, "effCanDo answered outside -1..1");
      return;
    }
    case vst2::effGetChunk: {
      void* data = nullptr;
      const intptr_t size = fx.call(opcode, idx, val, null ? nullptr : &data, opt);
      if (!null) {
        check(size >= 12 && data != nullptr, "effGetChunk gave no state");
        std::vector<uint8_t> copy(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
      }
      return;
    }
    case vst2::effSetChunk: {
      std::vector<uint8_t> chunk;
      if (in.flag()) {
        chunk = fx.chunk();
        if (!chunk.empty() && in.flag()) chunk[in.byte() % chunk.size()] ^= in.byte();
        if (in.flag()) chunk.resize(in.byte() % (chunk.size() + 1));
      } else {
        chunk = in.bytes(1024);
      }
      const intptr_t r = fx.call(opcode, idx, static_cast<intptr_t>(chunk.size()),
                                 chunk.empty() ? nullptr : chunk.data(), opt);
      check(r == 0 || r == 1, "effSetChunk answered neither 0 nor 1");
      return;
    }
    case vst2::effProcessEvents:
      sendEvents(fx, in);
      return;
    case vst2::effGetInputProperties:
    case vst2::effGetOutputProperties: {
      auto pin = std::make_unique<vst2::VstPinProperties>();
      fx.call(opcode, idx, val, null ? nullptr : pin.get(), opt);
      return;
    }
    case vst2::effGetParameterProperties: {
      auto properties = std::make_unique<vst2::VstParameterProperties>();
      fx.call(opcode, idx, val, null ? nullptr : properties.get(), opt);
      return;
    }
    case vst2::effVendorSpecific:
      vendorRequest(fx, in);
      return;
    default: {
      // Opcodes the plug-in does not handle, and the ones that take only
      // numbers: a zeroed scratch area where a pointer is read or written.
      std::vector<uint8_t> scratch(512);
      fx.call(opcode, idx, val, null ? nullptr : scratch.data(), opt);
      return;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);

  // How the host answers, for this whole input.
  fuzz::HostAnswers& host = fuzz::hostAnswers();
  host = fuzz::HostAnswers();
  host.version = in.byte() == 1 ? 0 : vst2::kVstVersion;
  host.provideTime = in.byte() != 2;
  const double tempos[] = {120.0,
                           60.0,
                           998.0,
                           999.0,
                           1.0,
                           0.0,
                           -120.0,
                           1e9,
                           1e-300,
                           std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity()};
  host.time.tempo = in.pick(tempos);
  host.time.flags = static_cast<int32_t>(in.u32());
  host.time.ppqPos = in.value();
  host.time.timeSigNumerator = in.range(-4, 17);
  host.time.timeSigDenominator = in.range(-4, 17);
  host.time.samplePos = in.value();

  Effect fx;
  if (!fx) {
    check(host.version == 0, "no instance although the host answered its version");
    return 0;
  }
  // Mostly a low rate to start with: preparing (zeroing) the delay memory
  // for a high one dominates the run time, and the sequence can still
  // change the rate.
  const float startRates[] = {1000.0f, 1000.0f, 1000.0f, 4000.0f,
                              8000.0f, 1000.0f, 1000.0f, 44100.0f};
  fx.call(vst2::effSetSampleRate, 0, 0, nullptr, in.pick(startRates));
  int64_t framesLeft = kMaxFramesPerInput;
  for (int32_t step = 0; step < kMaxSteps && !in.empty(); ++step) {
    switch (in.byte() % 6) {
      case 0:
        fx.set(index(in), in.value());
        break;
      case 1: {
        const int32_t i = index(in);
        const float v = fx.get(i);
        check(v >= 0.0f && v <= 1.0f, "getParameter answered a value outside 0..1");
        break;
      }
      case 2:
      case 3:
        dispatch(fx, in);
        if (!fx) return 0;  // a renewed instance the host refused
        break;
      default:
        audioBlock(fx, in, framesLeft);
        break;
    }
  }
  fx.checkParameters();
  return 0;
}
