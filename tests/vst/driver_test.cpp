// The block driver behind processReplacing, driven through our host with
// the recording test effects: preparation, pending resets, transport, MIDI
// in and out, output clearing and gain, flush-to-zero and the exception
// boundary.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

#include "effects/midi_sender.h"
#include "fixture.h"
#include "vst/fpmode.h"

namespace {

using vsttest::Block;
using vsttest::effectPath;
using vsttest::makeInstance;
using vsttest::midiEvent;
using vsttest::observationsOf;

// Holds one effect and a pointer to what that effect has seen. open replaces both together, so
// observed describes the current instance; a test that calls open again starts from a fresh effect
// with an empty log.
class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override { open("recorder"); }

  void open(const std::string& effect, const host::HostConfig& config = {}) {
    instance = makeInstance(effectPath(effect), config);
    ASSERT_NE(instance, nullptr);
    observed = observationsOf(*instance);
    ASSERT_NE(observed, nullptr);
  }

  // The log has one letter per call in the order the calls came: P for prepare, R for reset, X for
  // process. It is read by its length, so it need not be terminated.
  std::string callLog() const { return std::string(observed->callLog, observed->callLogLength); }

  void runBlock(int32_t frames, float input = 0.0f) {
    Block block(2, frames, input);
    block.run(*instance);
  }

  std::unique_ptr<host::Instance> instance;
  probe::Observations* observed = nullptr;
};

// --- preparation and configuration ---

TEST_F(DriverTest, FirstBlockPreparesWithTheAnnouncedOrTheBlockSize) {
  struct Case {
    int32_t announced;  // -1: the host never sends effSetBlockSize
    int32_t frames;
    int32_t expectedPrepareSize;
  };
  // Without an announcement the default of 128 stands even for a block of 64, while an announced 0
  // or -5 counts as no size and the first block's own frames, 64 or 33, are taken. A positive size
  // such as 512 is used as it is.
  const Case cases[] = {{-1, 64, 128}, {0, 64, 64}, {512, 64, 512}, {-5, 33, 33}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.announced);
    open("recorder");
    if (c.announced != -1) {
      instance->setBlockSize(c.announced);
    }
    runBlock(c.frames);
    runBlock(c.frames);
    EXPECT_EQ(observed->prepareCalls, 1);
    EXPECT_EQ(observed->prepareBlockSize, c.expectedPrepareSize);
    EXPECT_EQ(observed->prepareSampleRate, 44100.0);
    EXPECT_EQ(callLog(), "PXX");
  }
}

TEST_F(DriverTest, SampleRateChangePreparesAgainBeforeTheNextBlock) {
  runBlock(32);
  instance->setSampleRate(96000.0f);
  EXPECT_EQ(observed->prepareCalls, 1);  // not before a block or resume
  runBlock(32);
  EXPECT_EQ(callLog(), "PXPX");
  EXPECT_EQ(observed->prepareSampleRate, 96000.0);
  EXPECT_EQ(observed->block.sampleRate, 96000.0);
}

TEST_F(DriverTest, LargerBlockGrowsTheBlockSizeWithoutPreparingAgain) {
  instance->setBlockSize(256);
  runBlock(600);
  // The block of 600 is not split and does not raise the size already announced: prepare still
  // gets 256, and process sees all 600 frames at once. An effect can thus meet blocks larger than
  // its prepared size.
  EXPECT_EQ(observed->prepareCalls, 1);
  EXPECT_EQ(observed->prepareBlockSize, 256);
  EXPECT_EQ(observed->block.numFrames, 600);
  // The next preparation uses the largest block seen.
  instance->setSampleRate(48000.0f);
  runBlock(100);
  EXPECT_EQ(observed->prepareCalls, 2);
  // The size taken is 600 from the earlier block, not 100 from the block that triggers the
  // preparation.
  EXPECT_EQ(observed->prepareBlockSize, 600);
}

TEST_F(DriverTest, ResumePreparesOnceAndResetsEachTime) {
  instance->resume();
  instance->resume();
  EXPECT_EQ(callLog(), "PRR");
  instance->suspend();  // nothing to do
  runBlock(16);
  EXPECT_EQ(callLog(), "PRRX");
}

TEST_F(DriverTest, ResumeDropsQueuedEvents) {
  instance->sendEvents({midiEvent(1, 0x90)});
  instance->resume();
  runBlock(16);
  EXPECT_EQ(observed->block.numEvents, 0);
}

TEST_F(DriverTest, EachStateChangeGivesExactlyOneResetBeforeTheNextBlock) {
  const std::vector<uint8_t> chunk = instance->getChunk();
  ASSERT_FALSE(chunk.empty());
  struct Case {
    const char* what;
    std::function<void(host::Instance&)> change;
  };
  // Each change must only leave a request for a reset. Two program changes before one block still
  // give one R, so the request works as a flag and not as a count.
  const Case cases[] = {
      {"program change", [](host::Instance& i) { i.dispatch(vst2::effSetProgram, 0, 1); }},
      {"two program changes",
       [](host::Instance& i) {
         i.dispatch(vst2::effSetProgram, 0, 1);
         i.dispatch(vst2::effSetProgram, 0, 0);
       }},
      {"chunk load", [&chunk](host::Instance& i) { EXPECT_TRUE(i.setChunk(chunk)); }},
      {"set all values",
       [](host::Instance& i) {
         struct {
           int32_t count = 5;
           float values[5] = {0.0f, 1.0f, 2.0f, 3.0f, 1.0f};
         } request;
         EXPECT_EQ(i.dispatch(vst2::effVendorSpecific, kiv::kDescriptorRequestIndex, 2, &request),
                   5);
       }},
  };
  // Uses up the first preparation, so no P is expected in the logs of the cases.
  runBlock(16);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    observed->clearLog();
    c.change(*instance);
    EXPECT_EQ(callLog(), "");  // the reset belongs to the audio thread
    runBlock(16);
    runBlock(16);
    EXPECT_EQ(callLog(), "RXX");
  }
  // Resume carries out its own reset and leaves a pending one for the block.
  observed->clearLog();
  instance->dispatch(vst2::effSetProgram, 0, 1);
  instance->resume();
  runBlock(16);
  EXPECT_EQ(callLog(), "RRX");
}

// --- the block record ---

TEST_F(DriverTest, BlockRecordCarriesTheHostBuffersAndCounts) {
  Block block(2, 40, 0.5f);
  block.run(*instance);
  const kiv::ProcessBlock& seen = observed->block;
  EXPECT_EQ(seen.inputs, block.inputs());
  EXPECT_EQ(seen.outputs, block.outputs());
  EXPECT_EQ(seen.numInputs, 2);
  EXPECT_EQ(seen.numOutputs, 2);
  EXPECT_EQ(seen.numFrames, 40);
  EXPECT_EQ(seen.sampleRate, 44100.0);
  EXPECT_EQ(seen.numEvents, 0);
  for (const auto& channel : block.out) {
    for (float sample : channel) ASSERT_EQ(sample, 1.5f);  // input + 1, gain 1 leaves it exact
  }
}

TEST_F(DriverTest, ZeroOrNegativeFramesTouchNothing) {
  for (int32_t frames : {0, -1, -512}) {
    Block block(2, 8, 0.0f, 7.0f);
    instance->requests().clear();
    // Only the frame count is invalid; the buffers behind it are real. The instance is still
    // unprepared, so the empty log also proves that such a call does not trigger the first
    // preparation, and the empty request list that it does not ask for the time.
    instance->processReplacing(block.inputs(), block.outputs(), frames);
    EXPECT_EQ(observed->callLogLength, 0);
    EXPECT_TRUE(instance->requests().empty());
    for (const auto& channel : block.out) {
      for (float sample : channel) ASSERT_EQ(sample, 7.0f);
    }
  }
}

// --- transport ---

TEST(DriverTransportTest, TimeInfoIsReadUnderItsFlags) {
  struct Case {
    const char* what;
    bool provideTime;
    int32_t flags;
    bool hasTime;
    bool playing, recording, cycle, tempoValid, ppqValid;
    double tempo, ppq, bar, cycleStart, cycleEnd, samplePos;
    int32_t num, den;
  };
  using namespace vst2;
  const int32_t all = kVstTransportPlaying | kVstTransportRecording | kVstTransportCycleActive |
                      kVstPpqPosValid | kVstTempoValid | kVstBarsValid | kVstCyclePosValid |
                      kVstTimeSigValid;
  // The host is set up with the same non-default values in all rows, so the flags and provideTime
  // alone decide. Where a flag is missing the default stands: tempo 120 instead of 133, 4/4
  // instead of 7/8, and 0 for the musical positions. samplePos depends on no flag and is taken
  // whenever there is time info, as in the "no flags" row with 4410.
  const Case cases[] = {
      {"no time info", false, all, false, 0, 0, 0, 0, 0, 120.0, 0, 0, 0, 0, 0, 4, 4},
      {"no flags", true, 0, true, 0, 0, 0, 0, 0, 120.0, 0, 0, 0, 0, 4410.0, 4, 4},
      {"playing and ppq only", true, kVstTransportPlaying | kVstPpqPosValid, true, 1, 0, 0, 0, 1,
       120.0, 12.5, 0, 0, 0, 4410.0, 4, 4},
      {"everything", true, all, true, 1, 1, 1, 1, 1, 133.0, 12.5, 12.0, 8.0, 16.0, 4410.0, 7, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host::HostConfig config;
    config.provideTime = c.provideTime;
    config.time.flags = c.flags;
    config.time.samplePos = 4410.0;
    config.time.tempo = 133.0;
    config.time.ppqPos = 12.5;
    config.time.barStartPos = 12.0;
    config.time.cycleStartPos = 8.0;
    config.time.cycleEndPos = 16.0;
    config.time.timeSigNumerator = 7;
    config.time.timeSigDenominator = 8;
    config.time.sampleRate = 22050.0;  // not used: effSetSampleRate is the authority
    auto instance = makeInstance(effectPath("recorder"), config);
    ASSERT_NE(instance, nullptr);
    probe::Observations* observed = observationsOf(*instance);
    Block(2, 16).run(*instance);
    const kiv::ProcessBlock& b = observed->block;
    EXPECT_EQ(b.hasTimeInfo, c.hasTime ? 1 : 0);
    EXPECT_EQ(b.isPlaying, c.playing ? 1 : 0);
    EXPECT_EQ(b.isRecording, c.recording ? 1 : 0);
    EXPECT_EQ(b.isCycleActive, c.cycle ? 1 : 0);
    EXPECT_EQ(b.tempoValid, c.tempoValid ? 1 : 0);
    EXPECT_EQ(b.ppqPosValid, c.ppqValid ? 1 : 0);
    EXPECT_EQ(b.tempo, c.tempo);
    EXPECT_EQ(b.ppqPos, c.ppq);
    EXPECT_EQ(b.barStartPos, c.bar);
    EXPECT_EQ(b.cycleStartPos, c.cycleStart);
    EXPECT_EQ(b.cycleEndPos, c.cycleEnd);
    EXPECT_EQ(b.samplePos, c.samplePos);
    EXPECT_EQ(b.timeSigNumerator, c.num);
    EXPECT_EQ(b.timeSigDenominator, c.den);
    EXPECT_EQ(b.sampleRate, 44100.0);
  }
}

TEST_F(DriverTest, AsksForTheTimeOncePerBlockWithTheFullMask) {
  instance->requests().clear();
  runBlock(16);
  runBlock(16);
  const auto asked = instance->requestsOf(vst2::audioMasterGetTime);
  ASSERT_EQ(asked.size(), 2u);
  for (const auto& r : asked) {
    EXPECT_EQ(r.index, 0);
    // 0x3E00 is 0x200 + 0x400 + 0x800 + 0x1000 + 0x2000, the VST 2 bits for ppq position, tempo,
    // bar start, cycle and time signature. The transport state bits are not part of the request.
    EXPECT_EQ(r.value, 0x3E00);
    EXPECT_FALSE(r.hasPtr);
    EXPECT_EQ(r.opt, 0.0f);
  }
}

// Our host's side of the per-block request: what it records, and requests
// from outside its own calls into the plug-in.
TEST(HostRequestsTest, AHostThatDoesNotRecordAnswersTheSame) {
  host::HostConfig config;
  // Turning recording off must not change what the plug-in gets to hear. unrecorded stays 0 as
  // well, since it counts entries that a full list turned away and not those that were not wanted.
  config.recordRequests = false;
  config.time.tempo = 133.0;
  auto instance = makeInstance(effectPath("recorder"), config);
  ASSERT_NE(instance, nullptr);
  probe::Observations* observed = observationsOf(*instance);
  Block(2, 16).run(*instance);
  EXPECT_EQ(observed->block.hasTimeInfo, 1);
  EXPECT_EQ(observed->block.tempo, 133.0);
  EXPECT_TRUE(instance->requests().empty());
  EXPECT_EQ(instance->unrecorded(), 0u);
}

TEST(HostRequestsTest, AFullListKeepsItsRoomAndCountsTheRest) {
  auto instance = makeInstance(effectPath("recorder"));
  ASSERT_NE(instance, nullptr);
  instance->requests().clear();
  const size_t room = instance->requests().capacity();
  ASSERT_GE(room, host::Instance::kRecordCapacity);
  Block block(2, 1);
  // Each block causes one request, the one for the time, so room + 5 blocks fill the list and
  // leave 5 to the counter. One frame per block keeps the loop short.
  for (size_t b = 0; b < room + 5; ++b) block.run(*instance);
  EXPECT_EQ(instance->requests().size(), room);
  // An unchanged capacity shows that the list did not reallocate, which would put an allocation
  // into the path of the audio callback.
  EXPECT_EQ(instance->requests().capacity(), room);
  EXPECT_EQ(instance->requests().back().opcode, vst2::audioMasterGetTime);
  EXPECT_EQ(instance->unrecorded(), 5u);
}

TEST(HostRequestsTest, RequestsFromAnotherThreadFindTheirInstance) {
  host::HostConfig slow, fast;
  slow.time.tempo = 60.0;
  fast.time.tempo = 180.0;
  auto a = makeInstance(effectPath("recorder"), slow);
  auto b = makeInstance(effectPath("recorder"), fast);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  vst2::AEffect stranger{};
  double tempoA = 0.0, tempoB = 0.0;
  intptr_t strangerTime = -1, strangerVersion = 0;
  std::thread plugInsOwn([&] {
    // The callback returns the address of the time record as an integer, and 0 for no time, so the
    // 0 has to be caught before the cast pointer is followed.
    auto tempoOf = [](vst2::AEffect* effect) {
      const intptr_t answer =
          host::Instance::callback(effect, vst2::audioMasterGetTime, 0, 0, nullptr, 0.0f);
      return answer != 0 ? reinterpret_cast<const vst2::VstTimeInfo*>(answer)->tempo : 0.0;
    };
    tempoA = tempoOf(a->effect());
    tempoB = tempoOf(b->effect());
    strangerTime = host::Instance::callback(&stranger, vst2::audioMasterGetTime, 0, 0, nullptr, 0);
    strangerVersion =
        host::Instance::callback(&stranger, vst2::audioMasterVersion, 0, 0, nullptr, 0.0f);
  });
  // The results are plain variables written by the other thread, so they may be read only after
  // join.
  plugInsOwn.join();
  EXPECT_EQ(tempoA, 60.0);
  EXPECT_EQ(tempoB, 180.0);
  EXPECT_EQ(strangerTime, 0);  // a record this host does not know
  EXPECT_EQ(strangerVersion, vst2::kVstVersion);
  EXPECT_EQ(a->requestsOf(vst2::audioMasterGetTime).size(), 1u);
}

TEST(DriverTransportTest, WithoutAHostCallbackTheDefaultsStand) {
  host::HostConfig config;
  config.nullCallback = true;
  auto instance = makeInstance(effectPath("recorder"), config);
  ASSERT_NE(instance, nullptr);
  probe::Observations* observed = observationsOf(*instance);
  Block(2, 16).run(*instance);
  EXPECT_TRUE(instance->requests().empty());
  EXPECT_EQ(observed->block.hasTimeInfo, 0);
  EXPECT_EQ(observed->block.tempo, 120.0);
  EXPECT_EQ(observed->block.timeSigNumerator, 4);
  EXPECT_EQ(observed->block.timeSigDenominator, 4);
}

// --- MIDI input ---

TEST_F(DriverTest, EventsReachProcessSortedStablyAndClampedToTheBlock) {
  // Delivered 5 (on), 2 (on), 2 (off): the two on frame 2 keep their order.
  EXPECT_EQ(instance->sendEvents(
                {midiEvent(5, 0x90, 64), midiEvent(2, 0x90, 62), midiEvent(2, 0x80, 62)}),
            1);
  // Out of the block on both sides, in a second list before the same block.
  instance->sendEvents({midiEvent(-3, 0xB0, 7), midiEvent(600, 0xE0, 1)});
  runBlock(512);
  ASSERT_EQ(observed->numEvents, 5);
  const kiv::MidiEvent* e = observed->events;
  // Frames -3 and 600 are held to 0 and 511, the first and last frame of the 512, so the delivery
  // order 5, 2, 2, -3, 600 becomes 0, 2, 2, 5, 511.
  const int32_t frames[] = {0, 2, 2, 5, 511};
  const uint8_t status[] = {0xB0, 0x90, 0x80, 0x90, 0xE0};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(e[i].frame, frames[i]);
    EXPECT_EQ(e[i].status, status[i]);
  }
  EXPECT_EQ(e[1].data1, 62);
  EXPECT_EQ(e[1].data2, 100);
  EXPECT_EQ(e[3].data1, 64);
  // Consumed by the block.
  runBlock(512);
  EXPECT_EQ(observed->numEvents, 0);
}

TEST_F(DriverTest, QueueHoldsAtMost1024EventsPerBlock) {
  std::vector<vst2::VstMidiEvent> events;
  for (int i = 0; i < 1000; ++i) events.push_back(midiEvent(i % 64, 0x90, i % 128));
  instance->sendEvents(events);
  std::vector<vst2::VstMidiEvent> more;
  // data2 numbers the controllers 0..24, so the one left out can be told from the rest. The queue
  // already holds 1000 notes, hence numbers 0..23 fit, and the event dropped must be the latest,
  // number 24, not one queued earlier.
  for (int i = 0; i < 25; ++i) more.push_back(midiEvent(0, 0xB0, 1, static_cast<uint8_t>(i)));
  instance->sendEvents(more);  // 24 fit; the 1025th event is dropped
  runBlock(64);
  ASSERT_EQ(observed->numEvents, 1024);
  int32_t controllers = 0;
  for (int i = 0; i < 1024; ++i) {
    if (observed->events[i].status == 0xB0) {
      EXPECT_LT(observed->events[i].data2, 24);
      ++controllers;
    }
  }
  EXPECT_EQ(controllers, 24);
  // After the block the queue takes a full 1024 again.
  events.resize(1024, midiEvent(3, 0x80));
  instance->sendEvents(events);
  runBlock(64);
  EXPECT_EQ(observed->numEvents, 1024);
}

TEST_F(DriverTest, OnlyShortMidiEventsAreQueued) {
  // A list with a SysEx event and a null entry between two notes.
  vst2::VstMidiEvent first = midiEvent(1, 0x90, 60);
  vst2::VstMidiEvent sysex = midiEvent(2, 0xF0);
  // The record is laid out like a short event, with just the type changed. The driver has to go by
  // the type and not by the status byte: a short event with status 0xF0 is queued, as the message
  // size test shows.
  sysex.type = vst2::kVstSysExType;
  vst2::VstMidiEvent last = midiEvent(3, 0x80, 60);
  struct {
    int32_t numEvents;
    intptr_t reserved;
    vst2::VstEvent* events[4];
  } list{4,
         0,
         {reinterpret_cast<vst2::VstEvent*>(&first), reinterpret_cast<vst2::VstEvent*>(&sysex),
          nullptr, reinterpret_cast<vst2::VstEvent*>(&last)}};
  EXPECT_EQ(instance->dispatch(vst2::effProcessEvents, 0, 0, &list), 1);
  EXPECT_EQ(instance->dispatch(vst2::effProcessEvents, 0, 0, nullptr), 1);
  // With a count of -1 the pointers behind it must not be read; the list still holds two notes
  // that would raise the total to four.
  list.numEvents = -1;
  EXPECT_EQ(instance->dispatch(vst2::effProcessEvents, 0, 0, &list), 1);
  runBlock(8);
  ASSERT_EQ(observed->numEvents, 2);
  EXPECT_EQ(observed->events[0].status, 0x90);
  EXPECT_EQ(observed->events[1].status, 0x80);
}

TEST_F(DriverTest, MessageSizeFollowsTheStatusByte) {
  // Channel messages have 3 bytes, except 0xC0 and 0xD0 with 2, whatever the channel in the low
  // four bits. The system messages differ one by one: 0xF2 has 3, 0xF1 and 0xF3 have 2, the others
  // here 1. 0x40 is not a status byte, as its top bit is clear, and gets 3.
  const struct {
    uint8_t status;
    uint8_t size;
  } cases[] = {{0x80, 3}, {0x93, 3}, {0xA0, 3}, {0xBF, 3}, {0xC3, 2}, {0xD0, 2},
               {0xDF, 2}, {0xE0, 3}, {0x40, 3}, {0xF0, 1}, {0xF1, 2}, {0xF2, 3},
               {0xF3, 2}, {0xF6, 1}, {0xF8, 1}, {0xFF, 1}};
  std::vector<vst2::VstMidiEvent> events;
  for (const auto& c : cases) events.push_back(midiEvent(0, c.status));
  instance->sendEvents(events);
  runBlock(8);
  // All events sit on frame 0 and the sort is stable, so entry i belongs to row i of the table.
  ASSERT_EQ(observed->numEvents, static_cast<int32_t>(events.size()));
  for (size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(static_cast<int>(cases[i].status));
    EXPECT_EQ(observed->events[i].status, cases[i].status);
    EXPECT_EQ(observed->events[i].size, cases[i].size);
  }
}

// --- outputs ---

TEST_F(DriverTest, SeparateOutputsStartSilentAndInPlaceBuffersKeepTheirInput) {
  std::vector<float> left(32, 0.25f), right(32, 0.5f), spare(32, 7.0f);
  struct Case {
    const char* what;
    float* in[2];
    float* out[2];
    bool silent[2];
    float first[2];
  };
  // "Crossed" is the case that a comparison of equal channel numbers would miss: output 0 is the
  // buffer of input 1. It must not be cleared, or the effect would lose that input, so it starts
  // at 0.5, while output 1 shares no input buffer and starts at 0.
  const Case cases[] = {
      {"separate", {left.data(), right.data()}, {spare.data(), spare.data()}, {true, true}, {0, 0}},
      {"in place",
       {left.data(), right.data()},
       {left.data(), right.data()},
       {false, false},
       {0.25f, 0.5f}},
      {"crossed",
       {left.data(), right.data()},
       {right.data(), spare.data()},
       {false, true},
       {0.5f, 0.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::fill(left.begin(), left.end(), 0.25f);
    std::fill(right.begin(), right.end(), 0.5f);
    std::fill(spare.begin(), spare.end(), 7.0f);
    float* in[2] = {c.in[0], c.in[1]};
    float* out[2] = {c.out[0], c.out[1]};
    instance->processReplacing(in, out, 32);
    for (int ch = 0; ch < 2; ++ch) {
      EXPECT_EQ(observed->outputSilentAtStart[ch], c.silent[ch]) << ch;
      EXPECT_EQ(observed->outputFirstAtStart[ch], c.first[ch]) << ch;
    }
  }
}

TEST_F(DriverTest, NullInputArrayAndNullChannelsAreNeverDereferenced) {
  std::vector<float> buffer(16, 7.0f), other(16, 7.0f);
  float* outputs[2] = {buffer.data(), other.data()};
  instance->processReplacing(nullptr, outputs, 16);
  EXPECT_EQ(observed->block.inputs, nullptr);
  EXPECT_TRUE(observed->outputSilentAtStart[0]);
  EXPECT_EQ(buffer[15], 1.0f);  // cleared, then input (none) + 1

  std::vector<float> input(16, 0.5f);
  float* inputs[2] = {nullptr, input.data()};
  float* someOutputs[2] = {nullptr, other.data()};
  instance->processReplacing(inputs, someOutputs, 16);
  EXPECT_EQ(other[0], 1.5f);

  float* noOutputs[2] = {nullptr, nullptr};
  instance->processReplacing(inputs, noOutputs, 16);
  instance->processReplacing(inputs, nullptr, 16);  // no output array: nothing happens
  // The three calls are the ones with an output array. Null channels in an existing array still
  // run process; a null array skips it.
  EXPECT_EQ(observed->processCalls, 3);
}

TEST(DriverGainTest, OutputGainScalesEverySampleAfterProcess) {
  auto half = makeInstance(effectPath("half_gain"));
  ASSERT_NE(half, nullptr);
  Block block(2, 64, 0.5f);
  block.run(*half);
  for (const auto& channel : block.out) {
    for (float sample : channel) ASSERT_EQ(sample, 0.75f);  // (0.5 + 1) * 0.5
  }
  // A null output channel is neither cleared nor scaled.
  std::vector<float> right(8, 0.0f);
  float* outputs[2] = {nullptr, right.data()};
  half->processReplacing(nullptr, outputs, 8);
  EXPECT_EQ(right[0], 0.5f);
}

// --- MIDI output ---

TEST(DriverMidiOutTest, EventsQueuedWithoutSendsMidiAreDropped) {
  auto instance = makeInstance(effectPath("midi_quiet"));
  ASSERT_NE(instance, nullptr);
  probe::Observations* observed = observationsOf(*instance);
  Block(2, 32).run(*instance);
  // The second block is needed to see what the first one left: the effect notes the length of its
  // output queue on entry.
  Block(2, 32).run(*instance);
  EXPECT_EQ(observed->numMidiOutAtStart, 0);  // the first block's events did not linger
  EXPECT_TRUE(instance->sentMidi().empty());
  EXPECT_TRUE(instance->requestsOf(vst2::audioMasterProcessEvents).empty());
}

TEST(DriverMidiOutTest, EventsQueuedWithSendsMidiReachTheHostAfterEachBlock) {
  auto instance = makeInstance(effectPath("midi_loud"));
  ASSERT_NE(instance, nullptr);
  probe::Observations* observed = observationsOf(*instance);
  Block(2, 32).run(*instance);
  Block(2, 32).run(*instance);
  EXPECT_EQ(observed->numMidiOutAtStart, 0);
  const auto sends = instance->requestsOf(vst2::audioMasterProcessEvents);
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_EQ(sends[0].index, 0);
  EXPECT_EQ(sends[0].value, 0);
  EXPECT_TRUE(sends[0].hasPtr);
  ASSERT_EQ(instance->sentMidi().size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    const vst2::VstMidiEvent& e = instance->sentMidi()[i];
    vst2::VstMidiEvent expected =
        midiEvent(static_cast<int32_t>(i % 3), 0x90, static_cast<uint8_t>(i % 3), 100);
    EXPECT_EQ(std::memcmp(&e, &expected, sizeof e), 0) << i;
  }

  // More than the queue holds: the host gets exactly 1024 in one call.
  instance->string2Parameter(probe::MidiSender::kEventsParam, "1100");
  instance->sentMidi().clear();
  // 2048 frames give each of the 1100 events a frame of its own. Entry 1023 with frame 1023 then
  // shows that the first 1024 were kept and the last 76 dropped.
  Block(2, 2048).run(*instance);
  ASSERT_EQ(instance->sentMidi().size(), 1024u);
  EXPECT_EQ(instance->sentMidi()[1023].deltaFrames, 1023);
  EXPECT_EQ(instance->requestsOf(vst2::audioMasterProcessEvents).size(), 3u);
}

// --- floating-point mode ---

TEST_F(DriverTest, FlushToZeroIsOnInsideProcessAndRestoredAfter) {
  const uint64_t before = kiv::vst::ScopedFlushToZero::readMode();
  runBlock(16);
  // Flushing results and flushing inputs are two separate switches on some processors, so the
  // effect tries each by itself during process.
  EXPECT_TRUE(observed->denormalResultFlushed);
  EXPECT_TRUE(observed->denormalInputFlushed);
  EXPECT_EQ(kiv::vst::ScopedFlushToZero::readMode(), before);
  // 1e-20 squared is 1e-40, below the smallest normal float of about 1.2e-38 and still
  // representable as a denormal, so it is nonzero just when denormals are kept. volatile makes the
  // multiplication happen at run time, in the mode under test.
  volatile float tiny = 1.0e-20f;
  EXPECT_NE(tiny * tiny, 0.0f);  // the test's own arithmetic keeps denormals
}

// --- exceptions from the effect ---

TEST(DriverFaultTest, ThrowingOperationGivesASilentBlockAndTheNextBlockRecovers) {
  // Fault choice values: 1 prepare, 2 reset, 3 process, 4 gain (of 0..4).
  struct Case {
    const char* what;
    // The choice has five entries, so entry n is n / 4: reset is 2 / 4 = 0.5, process 0.75 and
    // gain 1.0.
    float fault;  // normalized value of the "Fault" choice, -1: the initial prepare fault
    const char* logAfterFailure;
    const char* logAfterRecovery;
  };
  // The logs tell how far a block got. prepare and reset leave no letter when they throw, process
  // has written its X by then, and gain runs after process. Each of these failures is followed by
  // a new P, so the driver treats the effect as unprepared afterwards.
  const Case cases[] = {
      {"first prepare", -1.0f, "", "PX"},
      {"reset", 0.5f, "", "PRX"},  // the reset is asked for again
      {"process", 0.75f, "X", "XPX"},
      {"gain", 1.0f, "X", "XPX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto instance = makeInstance(effectPath("throwing_driver"));
    ASSERT_NE(instance, nullptr);
    probe::Observations* observed = observationsOf(*instance);
    if (c.fault >= 0.0f) {
      // The first block uses up the prepare fault the effect starts with, the second prepares and
      // processes, so the chosen fault then meets a prepared effect.
      Block(2, 16).run(*instance);  // the initial prepare fault
      Block(2, 16).run(*instance);
      // A reset runs in a block only when one is pending, so the reset fault needs a program
      // change to be met at all.
      if (c.fault == 0.5f) instance->dispatch(vst2::effSetProgram, 0, 1);  // a reset to fail
      instance->setParameter(5, c.fault);  // after the program, which sets it too
      observed->clearLog();
    }
    const uint64_t mode = kiv::vst::ScopedFlushToZero::readMode();
    instance->sendEvents({midiEvent(0, 0x90)});
    Block failing(2, 16, 0.5f, 7.0f);
    failing.run(*instance);
    EXPECT_EQ(kiv::vst::ScopedFlushToZero::readMode(), mode);
    for (const auto& channel : failing.out) {
      for (float sample : channel) ASSERT_EQ(sample, 0.0f);
    }
    EXPECT_EQ(std::string(observed->callLog, observed->callLogLength), c.logAfterFailure);

    Block next(2, 16, 0.5f, 7.0f);
    // No parameter is changed in between: the fault strikes once, and the driver has to recover
    // without help from the host.
    next.run(*instance);
    EXPECT_EQ(std::string(observed->callLog, observed->callLogLength), c.logAfterRecovery);
    EXPECT_EQ(observed->numEvents, 0);  // the failed block's events went with it
    EXPECT_EQ(next.out[0][0], 1.5f);
  }
}

TEST(DriverFaultTest, ThrowingPrepareOnResumeAnswersZeroAndLeavesTheEffectUnprepared) {
  auto instance = makeInstance(effectPath("throwing_driver"));
  ASSERT_NE(instance, nullptr);
  probe::Observations* observed = observationsOf(*instance);
  EXPECT_EQ(instance->dispatch(vst2::effMainsChanged, 0, 1), 0);
  // After the failed prepare no reset is carried out, as an R would show here.
  EXPECT_EQ(observed->callLogLength, 0);
  instance->resume();
  Block(2, 16).run(*instance);
  EXPECT_EQ(std::string(observed->callLog, observed->callLogLength), "PRX");
}

}  // namespace
