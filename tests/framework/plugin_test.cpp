// The plug-in object itself: defaults, the host-request gate, the outgoing
// MIDI queue and the diagnostics line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "test_effects.h"

namespace kiv::test {
namespace {

// An effect that overrides only what it must: everything else is the base's.
class BareEffect : public Plugin {
 public:
  void process(ProcessBlock&) override {}
};

TEST(PluginObject, FreshObjectHasTheBaseDefaults) {
  BareEffect fx;
  EXPECT_EQ(fx.numParams(), 0);
  EXPECT_TRUE(fx.programs.empty());
  EXPECT_EQ(fx.currentProgram, 0);
  EXPECT_EQ(fx.sampleRate, 44100.0);
  EXPECT_EQ(fx.maxBlockSize, 128);
  EXPECT_FALSE(fx.prepared);
  EXPECT_FALSE(fx.resetPending.load());
  EXPECT_STREQ(fx.name, "");
  EXPECT_STREQ(fx.vendor, "");
  EXPECT_EQ(fx.uniqueId, 0);
  EXPECT_EQ(fx.version, 1000);
  EXPECT_FALSE(fx.isInstrument);
  EXPECT_EQ(fx.numInputs, 2);
  EXPECT_EQ(fx.numOutputs, 2);
  EXPECT_FALSE(fx.receivesMidi);
  EXPECT_FALSE(fx.sendsMidi);
  EXPECT_EQ(fx.initialDelay, 0);
  EXPECT_EQ(fx.tailSize, 0);
  // -1 marks a role that no parameter fills. Zero could not do that, since it is the index of the
  // first parameter.
  for (int32_t role : {fx.lockParamA, fx.mpeEnabledParam, fx.mpeZoneParam, fx.mpeChannelsParam,
                       fx.mpeBendRangeParam, fx.lockParamB}) {
    EXPECT_EQ(role, -1);
  }
  EXPECT_EQ(fx.numMidiIn, 0);
  EXPECT_EQ(fx.numMidiOut, 0);
  EXPECT_EQ(fx.effect, nullptr);
  EXPECT_EQ(fx.audioMaster, nullptr);
  EXPECT_EQ(fx.hostForwarder, nullptr);

  // The default operations.
  EXPECT_EQ(fx.outputGain(), 1.0f);
  // The string starts non-empty so that a write by the base would show. Returning false must leave
  // the text as it was.
  std::string text = "untouched";
  EXPECT_FALSE(fx.formatParamOverride(0, text, 1.0f));
  EXPECT_EQ(text, "untouched");
  std::vector<uint8_t> extra;
  fx.saveExtraState(extra);
  EXPECT_TRUE(extra.empty());
  // Both arguments differ from the defaults, so a base that stored them would fail the last check
  // of this test.
  fx.prepare(48000.0, 512);
  fx.reset();
  fx.onParamChanged(0, 1.0f);
  const uint8_t byte = 1;
  fx.loadExtraState(&byte, 1);
  EXPECT_EQ(fx.sampleRate, 44100.0) << "the base prepare stores nothing";
}

TEST(PluginObject, HostCallNeedsCallbackRecordAndForwarder) {
  RecordingEffect fx;
  // The answer is set before the host is connected, so the 0 below can only come from the gate and
  // not from the forwarder.
  fx.hostAnswer = 77;
  int marker = 0;
  EXPECT_EQ(fx.hostCall(kHostUpdateDisplay, 0, 0, nullptr, 0.0f), 0);

  fx.connectHost();
  EXPECT_EQ(fx.hostCall(kHostAutomate, 5, -9, &marker, 0.25f), 77);
  EXPECT_EQ(fx.hostLog, (std::vector<HostMessage>{{kHostAutomate, 5, -9, &marker, 0.25f}}));

  // Any one of the three missing: nothing is sent and the answer is 0.
  for (int missing = 0; missing < 3; ++missing) {
    // Reconnecting in each pass restores all three pointers, so exactly one is missing when the
    // call is made.
    fx.connectHost();
    if (missing == 0) fx.audioMaster = nullptr;
    if (missing == 1) fx.effect = nullptr;
    if (missing == 2) fx.hostForwarder = nullptr;
    EXPECT_EQ(fx.hostCall(kHostUpdateDisplay, 0, 0, nullptr, 0.0f), 0) << "missing " << missing;
  }
  // The one entry is the automation message from the connected call above; the three blocked calls
  // added nothing.
  EXPECT_EQ(fx.hostLog.size(), 1u);
}

TEST(PluginObject, SendMidiKeepsAtMost1024Events) {
  auto fx = std::make_unique<BareEffect>();
  for (int32_t i = 0; i < kMidiQueueSize; ++i) {
    // The mask keeps the note within 7 bits while the frame counts on, so each slot can be told
    // apart: event 1023 has frame 1023 and note 127.
    const MidiEvent event{i, 0x90, static_cast<uint8_t>(i & 0x7F), 100, 3};
    ASSERT_TRUE(fx->sendMidi(event)) << "event " << i;
  }
  // A full queue refuses the new event and keeps the old ones. Frame 9999 would show up in slot
  // 1023 if the last event were overwritten.
  EXPECT_FALSE(fx->sendMidi(MidiEvent{9999, 0x80, 1, 2, 3}));
  EXPECT_EQ(fx->numMidiOut, kMidiQueueSize);
  EXPECT_EQ(fx->midiOut[0].frame, 0);
  EXPECT_EQ(fx->midiOut[1023].frame, 1023);
  EXPECT_EQ(fx->midiOut[1023].data1, 1023 & 0x7F);
  EXPECT_EQ(fx->midiOut[1023].status, 0x90);

  // Resetting the count is enough to empty the queue. The next event then goes to slot 0, over the
  // old contents.
  fx->numMidiOut = 0;  // the driver empties the queue after each block
  EXPECT_TRUE(fx->sendMidi(MidiEvent{1, 0xB0, 7, 64, 3}));
  EXPECT_EQ(fx->midiOut[0].status, 0xB0);
}

// Runs `write` with standard error sent to a temporary file, returns what it
// wrote there.
template <typename Write>
std::string captureStderr(Write write) {
  // Text still buffered from before goes out to the real standard error, not into the capture.
  std::fflush(stderr);
  FILE* sink = std::tmpfile();
  // This text matches no expected output, so a failed tmpfile() fails the comparison, even the one
  // that expects an empty string.
  if (sink == nullptr) return "<no tmpfile>";
  const int saved = dup(STDERR_FILENO);
  dup2(fileno(sink), STDERR_FILENO);
  write();
  // Flushing must come before the descriptor is restored, or buffered output would miss the file.
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string text;
  // The duplicated descriptor shares its file offset with the sink, so after the write the
  // position is at the end and reading must start over.
  std::rewind(sink);
  for (int c = std::fgetc(sink); c != EOF; c = std::fgetc(sink))
    text.push_back(static_cast<char>(c));
  std::fclose(sink);
  return text;
}

TEST(Diagnostics, LogWarningWritesOnePrefixedLine) {
  EXPECT_EQ(captureStderr([] { logWarning("ORVEL-9: parameter count mismatch"); }),
            "[plugin] ORVEL-9: parameter count mismatch\n");
  EXPECT_EQ(captureStderr([] { logWarning("%s has %d of %u", "fx", -3, 9u); }),
            "[plugin] fx has -3 of 9\n");
  // A message this long shows that the line is not cut to a small fixed buffer and still gets its
  // newline.
  const std::string longText(5000, 'x');
  EXPECT_EQ(captureStderr([&] { logWarning("%s", longText.c_str()); }),
            "[plugin] " + longText + "\n");
  // Capturing a function that writes nothing shows that the helper adds no text of its own to the
  // results above.
  EXPECT_EQ(captureStderr([] {}), "");
}

}  // namespace
}  // namespace kiv::test
