// Real-time safety of the audio path, for every model: once the first block
// has prepared the effect, processReplacing (and the calls a host makes on
// its audio thread: effProcessEvents, setParameter, getParameter) allocates
// nothing, frees nothing, takes no lock and writes nothing, also in blocks
// that carry out a pending reset, blocks with MIDI, blocks of odd sizes and
// blocks larger than announced.
//
// The test loads the built plug-in with the project's host library but
// answers the plug-in's requests with its own callback, which itself neither
// allocates nor locks, so every count belongs to the plug-in.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "harness.h"
#include "host/vsthost.h"
#include "probe.h"

namespace {

using namespace reliability;

vst2::VstTimeInfo gTime = [] {
  vst2::VstTimeInfo t{};
  t.sampleRate = 48000.0;
  t.tempo = 132.0;
  t.timeSigNumerator = 4;
  t.timeSigDenominator = 4;
  t.flags = vst2::kVstTransportPlaying | vst2::kVstTempoValid | vst2::kVstTimeSigValid |
            vst2::kVstPpqPosValid;
  return t;
}();

intptr_t quietHost(vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
  switch (opcode) {
    case vst2::audioMasterVersion:
      return vst2::kVstVersion;
    case vst2::audioMasterGetTime:
      return reinterpret_cast<intptr_t>(&gTime);
    default:
      return 0;
  }
}

std::string describe(const probe::Counts& c) {
  return std::to_string(c.allocations) + " allocations, " + std::to_string(c.releases) +
         " releases, " + std::to_string(c.locks) + " locks, " + std::to_string(c.writes) +
         " writes";
}

// A VstEvents list built before the probe is armed: a note, a controller,
// a SysEx the plug-in must skip and a late event past the block's end.
struct EventList {
  vst2::VstMidiEvent midi[3] = {};
  vst2::VstEvent sysex = {};
  std::vector<void*> words;
  EventList() {
    const unsigned char bytes[3][3] = {{0x90, 60, 100}, {0xB0, 1, 64}, {0x80, 60, 0}};
    const int32_t frames[3] = {3, 0, 100000};
    for (int i = 0; i < 3; ++i) {
      midi[i].type = vst2::kVstMidiType;
      midi[i].byteSize = sizeof(vst2::VstMidiEvent);
      midi[i].deltaFrames = frames[i];
      std::memcpy(midi[i].midiData, bytes[i], 3);
    }
    sysex.type = vst2::kVstSysExType;
    sysex.byteSize = sizeof(vst2::VstEvent);
    // The header (count and reserved word), then one pointer per event: the
    // declared array holds two, a real list as many as it needs.
    words = {nullptr, nullptr, &midi[0], &sysex, &midi[1], &midi[2]};
    list()->numEvents = 4;
  }
  vst2::VstEvents* list() { return reinterpret_cast<vst2::VstEvents*>(words.data()); }
};

// The probe counts each kind of call it claims to, made from this binary
// (the plug-in's calls reach the same definitions: the first block's prepare
// below shows it for allocations).
TEST(Probe, CountsAllocationsLocksAndWrites) {
  void* (*volatile allocate)(size_t) = &std::malloc;
  void (*volatile release)(void*) = &std::free;
  std::FILE* sink = std::fopen("/dev/null", "w");
  ASSERT_NE(sink, nullptr);
  std::mutex mutex;
  probe::arm();
  release(allocate(64));
  mutex.lock();
  mutex.unlock();
  std::fputs("probe", sink);
  const probe::Counts c = probe::disarm();
  std::fclose(sink);
  EXPECT_GE(c.allocations, 1);
  EXPECT_GE(c.releases, 1);
  EXPECT_GE(c.locks, 1);
  EXPECT_GE(c.writes, 1);
}

class RealTime : public ::testing::TestWithParam<int32_t> {
 protected:
  static constexpr int32_t kAnnounced = 256;
  static constexpr int32_t kCapacity = 1024;

  void SetUp() override {
    std::string error;
    library_ = host::Library::open(ORVEL9_PLUGIN_PATH, &error);
    ASSERT_NE(library_, nullptr) << error;
    effect_ = library_->entry()(&quietHost);
    ASSERT_NE(effect_, nullptr);
    for (int c = 0; c < 2; ++c) {
      in_[c].assign(kCapacity, 0.0f);
      out_[c].assign(kCapacity, 0.0f);
    }
    Noise noise(7);
    for (int32_t i = 0; i < kCapacity; ++i) {
      in_[0][i] = 0.5f * noise.next();
      in_[1][i] = 0.5f * noise.next();
    }
  }

  void TearDown() override {
    if (effect_ != nullptr) {
      dispatch(vst2::effClose);
    }
  }

  intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                    float opt = 0.0f) {
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
  }

  // Runs one block under the probe. In place: the outputs are the inputs.
  probe::Counts block(int32_t frames, bool inPlace = false) {
    float* ins[2] = {in_[0].data(), in_[1].data()};
    float* outs[2] = {out_[0].data(), out_[1].data()};
    if (inPlace) {
      std::memcpy(out_[0].data(), in_[0].data(), sizeof(float) * frames);
      std::memcpy(out_[1].data(), in_[1].data(), sizeof(float) * frames);
      ins[0] = out_[0].data();
      ins[1] = out_[1].data();
    }
    probe::arm();
    effect_->processReplacing(effect_, ins, outs, frames);
    return probe::disarm();
  }

  // The settings every step of a model's run goes back to: echoes long
  // enough that "Reverse" is mid-segment at the resets, a pitch interval
  // other than 0 for "Pitch Echo", modulation and saturation on.
  void applySettings(int32_t model) {
    const float values[kNumParams] = {modelValue(model),   syncValue(false),    0.5f,
                                      timeValue(180.0f),   percentValue(70.0f), percentValue(85.0f),
                                      percentValue(60.0f), percentValue(50.0f), 0.5f};
    for (int32_t p = 0; p < kNumParams; ++p) {
      effect_->setParameter(effect_, p, values[p]);
    }
  }

  std::shared_ptr<host::Library> library_;
  vst2::AEffect* effect_ = nullptr;
  std::vector<float> in_[2];
  std::vector<float> out_[2];
};

TEST_P(RealTime, AudioPathNeitherAllocatesNorLocksAfterTheFirstBlock) {
  const int32_t model = GetParam();
  SCOPED_TRACE(modelName(model));
  dispatch(vst2::effSetSampleRate, 0, 0, nullptr, 48000.0f);
  dispatch(vst2::effSetBlockSize, 0, kAnnounced);
  applySettings(model);

  // The first block prepares the delay memory: the probe must see that, or
  // it is not counting the plug-in at all.
  const probe::Counts first = block(kAnnounced);
  EXPECT_GT(first.allocations, 0) << "the probe did not see the first block's prepare";

  // A saved state and a set-all-values request to load while running.
  void* chunkData = nullptr;
  const intptr_t chunkSize = dispatch(vst2::effGetChunk, 0, 0, &chunkData);
  ASSERT_GT(chunkSize, 0);
  std::vector<uint8_t> chunk(static_cast<uint8_t*>(chunkData),
                             static_cast<uint8_t*>(chunkData) + chunkSize);
  struct {
    int32_t count;
    float values[kNumParams];
  } allValues = {kNumParams, {0, 0, 7, 300, 60, 85, 60, 50, -3}};
  allValues.values[0] = static_cast<float>(model);
  EventList events;

  const int32_t sizes[] = {kAnnounced, 1, 97, kAnnounced, 300, 64, 3, kCapacity};
  for (int32_t step = 0; step < 160; ++step) {
    std::string what;
    // Host-thread requests between blocks; each leaves a reset pending that
    // the next block carries out.
    switch (step % 40) {
      case 10:
        dispatch(vst2::effSetProgram, 0, (model + step) % kNumPrograms);
        what = "a block resetting after a program change";
        break;
      case 20:
        ASSERT_EQ(dispatch(vst2::effSetChunk, 0, static_cast<intptr_t>(chunk.size()), chunk.data()),
                  1);
        what = "a block resetting after a chunk load";
        break;
      case 30:
        ASSERT_EQ(dispatch(vst2::effVendorSpecific, kDescriptorRequest, 2, &allValues), kNumParams);
        what = "a block resetting after a set-all-values request";
        break;
      default:
        break;
    }

    // Audio-thread calls before the block: MIDI, parameter writes and reads.
    const bool withMidi = step % 3 == 0;
    probe::arm();
    if (withMidi) {
      dispatch(vst2::effProcessEvents, 0, 0, events.list());
    }
    if (step % 40 == 10) {
      effect_->setParameter(effect_, kModel, modelValue(model));  // stay on this model
    }
    effect_->setParameter(effect_, kTweez, percentValue(static_cast<float>(step % 100)));
    effect_->setParameter(effect_, kTime, timeValue(150.0f + static_cast<float>(step % 7) * 20.0f));
    (void)effect_->getParameter(effect_, step % kNumParams);
    const probe::Counts beforeBlock = probe::disarm();
    EXPECT_TRUE(beforeBlock.clean())
        << "audio-thread requests before block " << step << ": " << describe(beforeBlock);

    const int32_t frames = sizes[step % (sizeof sizes / sizeof sizes[0])];
    const bool inPlace = step % 5 == 4;
    if (what.empty() && withMidi) {
      what = "a block with MIDI";
    }
    if (what.empty()) {
      what = frames > kAnnounced ? "a block larger than announced"
                                 : (inPlace ? "an in-place block" : "a block");
    }
    const probe::Counts c = block(frames, inPlace);
    EXPECT_TRUE(c.clean()) << what << " (" << frames << " frames, step " << step
                           << "): " << describe(c);
  }

  // A configuration change prepares again; from the block after it on, the
  // audio path is quiet again. Resume prepares on the host thread instead.
  dispatch(vst2::effSetSampleRate, 0, 0, nullptr, 44100.0f);
  EXPECT_GT(block(kAnnounced).allocations, 0);
  for (int32_t i = 0; i < 4; ++i) {
    const probe::Counts c = block(kAnnounced);
    EXPECT_TRUE(c.clean()) << "block " << i << " after a rate change: " << describe(c);
  }
  dispatch(vst2::effMainsChanged, 0, 0);
  dispatch(vst2::effSetSampleRate, 0, 0, nullptr, 96000.0f);
  dispatch(vst2::effMainsChanged, 0, 1);
  for (int32_t i = 0; i < 4; ++i) {
    const probe::Counts c = block(kAnnounced);
    EXPECT_TRUE(c.clean()) << "block " << i << " after a resume: " << describe(c);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryModel, RealTime, ::testing::Range(0, kNumModels),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                           std::string name = modelName(info.param);
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

}  // namespace
