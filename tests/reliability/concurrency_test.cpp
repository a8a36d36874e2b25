// Two host threads on one instance, as hosts use a plug-in: the audio thread
// runs blocks for every model (with MIDI before some of them and automation
// written from the audio thread), while the interface thread sets
// parameters, selects programs, saves and loads chunks, reads display texts,
// names and properties and asks for the JSON descriptor and all values.
//
// What VST 2.4 reserves for stopped processing (sample rate, block size,
// suspend and resume) happens only before the audio thread starts; program
// selection and chunk loads while audio runs are allowed and done here.
//
// The binding and the engine are linked into this test rather than loaded
// from the module, so a ThreadSanitizer build instruments everything both
// threads run; any data race it finds fails the test. Without the sanitizer
// it is a stress test: the output stays finite and every parameter stays a
// valid normalized value.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/orvel9.h"
#include "harness.h"
#include "vst/binding.h"

namespace {

using namespace reliability;

kiv::Plugin* makeEcho() { return new Orvel9(); }

// A host callback that may be called from both threads at once.
struct Host {
  vst2::VstTimeInfo time{};
  std::atomic<int64_t> automations{0};
  std::atomic<int64_t> displayUpdates{0};
  std::atomic<int64_t> timeRequests{0};
};
Host gHost;

intptr_t hostCallback(vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
  switch (opcode) {
    case vst2::audioMasterVersion:
      return vst2::kVstVersion;
    case vst2::audioMasterGetTime:
      gHost.timeRequests.fetch_add(1, std::memory_order_relaxed);
      return reinterpret_cast<intptr_t>(&gHost.time);  // never written while audio runs
    case vst2::audioMasterAutomate:
      gHost.automations.fetch_add(1, std::memory_order_relaxed);
      return 0;
    case vst2::audioMasterUpdateDisplay:
      gHost.displayUpdates.fetch_add(1, std::memory_order_relaxed);
      return 0;
    default:
      return 0;
  }
}

intptr_t call(vst2::AEffect* e, int32_t opcode, int32_t index = 0, intptr_t value = 0,
              void* ptr = nullptr, float opt = 0.0f) {
  return e->dispatcher(e, opcode, index, value, ptr, opt);
}

#if defined(RELIABILITY_CROSS)
constexpr int32_t kBlocksPerModel = 12;
constexpr int32_t kInterfaceRounds = 60;
#else
constexpr int32_t kBlocksPerModel = 40;
constexpr int32_t kInterfaceRounds = 300;
#endif

TEST(Concurrency, AudioAndInterfaceThreads) {
  gHost.time.sampleRate = 48000.0;
  gHost.time.tempo = 140.0;
  gHost.time.timeSigNumerator = 4;
  gHost.time.timeSigDenominator = 4;
  gHost.time.flags = vst2::kVstTransportPlaying | vst2::kVstTempoValid | vst2::kVstTimeSigValid;

  vst2::AEffect* effect = kiv::vst::createEffect(&hostCallback, &makeEcho);
  ASSERT_NE(effect, nullptr);
  ASSERT_EQ(effect->numParams, kNumParams);

  // Configuration while processing is stopped.
  call(effect, vst2::effSetSampleRate, 0, 0, nullptr, 48000.0f);
  call(effect, vst2::effSetBlockSize, 0, 256);
  call(effect, vst2::effMainsChanged, 0, 1);

  std::atomic<bool> interfaceDone{false};
  std::atomic<int64_t> badSamples{0};
  std::atomic<int64_t> blocks{0};

  std::thread audio([&] {
    constexpr int32_t kFrames = 256;
    std::vector<float> in[2], out[2];
    Noise noise(5);
    for (int c = 0; c < 2; ++c) {
      in[c].resize(kFrames);
      out[c].resize(kFrames);
    }
    vst2::VstMidiEvent note{};
    note.type = vst2::kVstMidiType;
    note.byteSize = sizeof note;
    note.midiData[0] = static_cast<char>(0x90);
    note.midiData[1] = 64;
    note.midiData[2] = 90;
    void* listWords[4] = {nullptr, nullptr, nullptr, nullptr};  // header and two pointers
    auto* list = reinterpret_cast<vst2::VstEvents*>(listWords);
    list->numEvents = 1;
    list->events[0] = reinterpret_cast<vst2::VstEvent*>(&note);

    // At least every model for kBlocksPerModel blocks, and on until the
    // interface thread has finished its rounds.
    for (int64_t n = 0; n < kNumModels * kBlocksPerModel || !interfaceDone.load(); ++n) {
      const auto model = static_cast<int32_t>((n / kBlocksPerModel) % kNumModels);
      effect->setParameter(effect, kModel, modelValue(model));  // automation from the audio thread
      if (n % 4 == 0) {
        call(effect, vst2::effProcessEvents, 0, 0, list);
      }
      for (int32_t i = 0; i < kFrames; ++i) {
        in[0][i] = 0.5f * noise.next();
        in[1][i] = 0.5f * noise.next();
      }
      float* ins[2] = {in[0].data(), in[1].data()};
      float* outs[2] = {out[0].data(), out[1].data()};
      effect->processReplacing(effect, ins, outs, kFrames);
      for (int c = 0; c < 2; ++c) {
        for (float y : out[c]) {
          if (!std::isfinite(y) || std::fabs(y) > 8.0f) badSamples.fetch_add(1);
        }
      }
      blocks.fetch_add(1, std::memory_order_relaxed);
    }
  });

  // The interface thread: everything a host's editor, browser and project
  // code asks while the audio runs.
  std::vector<uint8_t> saved;
  int64_t jsonLength = 0;
  int64_t failures = 0;
  for (int32_t round = 0; round < kInterfaceRounds; ++round) {
    char text[256];
    for (int32_t p = 0; p < kNumParams; ++p) {
      call(effect, vst2::effGetParamDisplay, p, 0, text);
      call(effect, vst2::effGetParamName, p, 0, text);
      call(effect, vst2::effGetParamLabel, p, 0, text);
      vst2::VstParameterProperties properties;
      call(effect, vst2::effGetParameterProperties, p, 0, &properties);
      if (p != kModel) {
        effect->setParameter(effect, p, static_cast<float>((round * 7 + p * 3) % 11) / 10.0f);
      }
      (void)effect->getParameter(effect, p);
    }
    const char* texts[][2] = {{"2", "1/8"}, {"3", "300"}, {"4", "75"}, {"8", "-3.5"}, {"7", "40"}};
    for (const auto& t : texts) {
      if (call(effect, vst2::effString2Parameter, std::atoi(t[0]), 0, const_cast<char*>(t[1])) !=
          1) {
        ++failures;
      }
    }
    if (round % 3 == 0) {
      call(effect, vst2::effSetProgram, 0, round % kNumPrograms);
      call(effect, vst2::effGetProgram);
      call(effect, vst2::effGetProgramName, 0, 0, text);
      call(effect, vst2::effGetProgramNameIndexed, (round + 5) % kNumPrograms, 0, text);
    }
    void* data = nullptr;
    const intptr_t size = call(effect, vst2::effGetChunk, 0, 0, &data);
    if (size > 0 && data != nullptr) {
      saved.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    }
    if (round % 2 == 1 && !saved.empty()) {
      std::vector<uint8_t> copy = saved;
      if (call(effect, vst2::effSetChunk, 0, static_cast<intptr_t>(copy.size()), copy.data()) !=
          1) {
        ++failures;
      }
    }
    char* json = nullptr;
    jsonLength = call(effect, vst2::effVendorSpecific, kDescriptorRequest, 1, &json);
    if (jsonLength <= 0 || json == nullptr ||
        static_cast<int64_t>(std::strlen(json)) != jsonLength) {
      ++failures;
    }
    struct {
      int32_t count;
      float values[kNumParams];
    } all{};
    if (call(effect, vst2::effVendorSpecific, kDescriptorRequest, 3, all.values) != kNumParams) {
      ++failures;
    }
    if (round % 5 == 2) {
      all.count = kNumParams;
      all.values[kModel] = static_cast<float>(round % kNumModels);
      if (call(effect, vst2::effVendorSpecific, kDescriptorRequest, 2, &all) != kNumParams) {
        ++failures;
      }
    }
    call(effect, vst2::effCanDo, 0, 0, const_cast<char*>("receiveVstTimeInfo"));
    vst2::VstPinProperties pin;
    call(effect, vst2::effGetOutputProperties, round % 2, 0, &pin);
    std::this_thread::yield();
  }
  interfaceDone.store(true);
  audio.join();

  EXPECT_EQ(failures, 0) << "interface requests refused while audio ran";
  EXPECT_EQ(badSamples.load(), 0) << "output samples not finite or out of bounds";
  EXPECT_GE(blocks.load(), kNumModels * kBlocksPerModel);
  EXPECT_GE(gHost.timeRequests.load(), blocks.load());
  EXPECT_GT(gHost.displayUpdates.load(), 0);
  for (int32_t p = 0; p < kNumParams; ++p) {
    const float v = effect->getParameter(effect, p);
    EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << "parameter " << p << " holds " << v;
  }
  call(effect, vst2::effClose);
}

}  // namespace
