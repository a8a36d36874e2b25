// The dispatcher on the test effects, through our host: text limits, lists
// without programs or parameters, parameter properties of every kind, the
// MPE settings exchange and the exception boundary.
#include <gtest/gtest.h>

#include <cstring>

#include "fixture.h"
#include "vst/internal.h"

namespace {

using vsttest::effectPath;
using vsttest::makeInstance;

// The fill byte is neither zero nor a character of the expected texts, so it cannot be mistaken
// for a terminator or for copied text.
constexpr char kUntouched = 0x7F;

// Runs one text request into a buffer of 0x7F bytes; returns the text and
// checks that nothing was written after its terminator.
std::string textOf(host::Instance& instance, int32_t opcode, int32_t index, intptr_t* answer) {
  char buffer[300];
  std::memset(buffer, kUntouched, sizeof buffer);
  *answer = instance.dispatch(opcode, index, 0, buffer);
  const void* end = std::memchr(buffer, '\0', sizeof buffer);
  if (end == nullptr) {
    ADD_FAILURE() << "text not terminated";
    return std::string();
  }
  const size_t length = static_cast<size_t>(static_cast<const char*>(end) - buffer);
  // One byte is checked, the one right behind the terminator: for the empty label that is
  // buffer[1]. A plug-in that padded its field with zeros would therefore fail here.
  EXPECT_EQ(buffer[length + 1], kUntouched) << "written past the terminator";
  return std::string(buffer, length);
}

TEST(DispatcherTextTest, EveryTextIsCutAtItsLimitAndTerminated) {
  auto instance = makeInstance(effectPath("recorder"));
  ASSERT_NE(instance, nullptr);
  instance->dispatch(vst2::effSetProgram, 0, 1);
  const std::string name = "Recording test effect with forty chars..";
  const std::string vendor =
      "A vendor string of seventy-one characters, cut at sixty-four by binding";
  const std::string paramName = "A parameter name of exactly forty chars!";
  const std::string unit = "A unit label that is longer than thirty-one characters";
  const std::string program = "A program name longer than twenty-four";
  // Each row pairs the cut text with the return value, since the two are independent: parameter
  // texts and the current program name answer 0 although they are written. The vendor string has
  // 71 characters, so 64 remain and it ends behind the word "by"; the effect name has 40, cut to
  // 32 by one request and returned whole by the product request.
  const struct {
    int32_t opcode;
    int32_t index;
    std::string expected;
    intptr_t answer;
  } cases[] = {
      {vst2::effGetEffectName, 0, name.substr(0, 32), 1},
      {vst2::effGetVendorString, 0, vendor.substr(0, 64), 1},
      {vst2::effGetProductString, 0, name, 1},  // the product is the effect name, limit 64
      {vst2::effGetParamName, 1, paramName.substr(0, 31), 0},
      {vst2::effGetParamLabel, 1, unit.substr(0, 31), 0},
      {vst2::effGetParamLabel, 2, "", 0},
      {vst2::effGetParamDisplay, 2, "c9", 0},
      {vst2::effGetProgramName, 0, program.substr(0, 24), 0},
      {vst2::effGetProgramNameIndexed, 1, program.substr(0, 24), 1},
      {vst2::effGetProgramNameIndexed, 0, "First", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "opcode " << c.opcode << " index " << c.index);
    intptr_t answer = -1;
    EXPECT_EQ(textOf(*instance, c.opcode, c.index, &answer), c.expected);
    EXPECT_EQ(answer, c.answer);
  }
}

TEST(DispatcherTextTest, RefusedTextRequestsWriteNothing) {
  auto instance = makeInstance(effectPath("recorder"));
  ASSERT_NE(instance, nullptr);
  // Valid indexes run from 0 to numParams - 1, so the count itself is the first one past the end;
  // the table tries both ends. Program index 2 is the same case for an effect with two programs.
  const int32_t numParams = instance->effect()->numParams;
  const struct {
    int32_t opcode;
    int32_t index;
  } cases[] = {
      {vst2::effGetParamName, -1},         {vst2::effGetParamName, numParams},
      {vst2::effGetParamLabel, numParams}, {vst2::effGetParamDisplay, -1},
      {vst2::effGetProgramNameIndexed, 2}, {vst2::effGetProgramNameIndexed, -1},
      {vst2::effGetInputProperties, 2},    {vst2::effGetParameterProperties, numParams},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "opcode " << c.opcode << " index " << c.index);
    char buffer[200];
    std::memset(buffer, kUntouched, sizeof buffer);
    EXPECT_EQ(instance->dispatch(c.opcode, c.index, 0, buffer), 0);
    for (char byte : buffer) ASSERT_EQ(byte, kUntouched);
  }
  // A null buffer: the name requests and a valid indexed program still answer 1.
  EXPECT_EQ(instance->dispatch(vst2::effGetEffectName), 1);
  EXPECT_EQ(instance->dispatch(vst2::effGetVendorString), 1);
  EXPECT_EQ(instance->dispatch(vst2::effGetProductString), 1);
  EXPECT_EQ(instance->dispatch(vst2::effGetProgramNameIndexed, 1), 1);
  // This 0 is no refusal: the request for the current program name answers 0 with a buffer too, as
  // does the one for a parameter name. With a null buffer they just have nowhere to write.
  EXPECT_EQ(instance->dispatch(vst2::effGetProgramName), 0);
  EXPECT_EQ(instance->dispatch(vst2::effGetParamName, 0), 0);
  EXPECT_EQ(instance->dispatch(vst2::effGetParameterProperties, 0), 0);
  EXPECT_EQ(instance->dispatch(vst2::effGetOutputProperties, 0), 0);
}

TEST(DispatcherListTest, AnEffectWithoutParametersOrProgramsHasOneDefaultProgram) {
  auto instance = makeInstance(effectPath("empty"));
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance->effect()->numParams, 0);
  EXPECT_EQ(instance->effect()->numPrograms, 1);
  EXPECT_EQ(instance->programName(), "Default");
  intptr_t answer = 0;
  EXPECT_EQ(textOf(*instance, vst2::effGetProgramNameIndexed, 0, &answer), "Default");
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(instance->dispatch(vst2::effGetProgramNameIndexed, 1), 0);
  instance->dispatch(vst2::effSetProgram, 0, 0);
  EXPECT_EQ(instance->dispatch(vst2::effGetProgram), 0);
  // Without parameters, index 0 is itself out of range: the write must have no effect and the read
  // falls back to 0.
  instance->setParameter(0, 0.5f);
  EXPECT_EQ(instance->getParameter(0), 0.0f);
  EXPECT_EQ(instance->dispatch(vst2::effCanBeAutomated, 0), 0);
  EXPECT_FALSE(instance->string2Parameter(0, "1"));
  // The chunk of nothing still round-trips.
  const std::vector<uint8_t> chunk = instance->getChunk();
  EXPECT_EQ(chunk.size(), 16u);
  EXPECT_TRUE(instance->setChunk(chunk));
}

TEST(DispatcherListTest, FlagsAndCountsFollowTheObject) {
  auto instance = makeInstance(effectPath("recorder"));
  ASSERT_NE(instance, nullptr);
  const vst2::AEffect& e = *instance->effect();
  EXPECT_EQ(e.uniqueID, 0x74737431);
  EXPECT_EQ(e.version, 7);
  EXPECT_EQ(e.numParams, 5);
  EXPECT_EQ(e.numPrograms, 2);
  // Indexes 5 and -1 lie just outside the five parameters and answer 0, exactly like parameter 1,
  // so a host cannot tell a bad index from a parameter that is not automatable.
  const struct {
    int32_t opcode;
    int32_t index;
    intptr_t value;
    intptr_t answer;
  } cases[] = {
      {vst2::effGetVendorVersion, 0, 0, 7},         {vst2::effGetTailSize, 0, 0, 99},
      {vst2::effGetNumMidiInputChannels, 0, 0, 16},  // receivesMidi
      {vst2::effGetNumMidiOutputChannels, 0, 0, 0}, {vst2::effCanBeAutomated, 0, 0, 1},
      {vst2::effCanBeAutomated, 1, 0, 0},  // registered as not automatable
      {vst2::effCanBeAutomated, -1, 0, 0},          {vst2::effCanBeAutomated, 5, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "opcode " << c.opcode << " index " << c.index);
    EXPECT_EQ(instance->dispatch(c.opcode, c.index, c.value), c.answer);
  }
  char text[] = "receiveVstEvents";
  EXPECT_EQ(instance->dispatch(vst2::effCanDo, 0, 0, text), 1);
  char send[] = "sendVstMidiEvent";
  // effCanDo has three answers: 1 is yes, -1 a definite no and 0 "don't know". Here the effect
  // sends no MIDI, which must come out as -1 and not as 0.
  EXPECT_EQ(instance->dispatch(vst2::effCanDo, 0, 0, send), -1);

  auto loud = makeInstance(effectPath("midi_loud"));
  ASSERT_NE(loud, nullptr);
  EXPECT_EQ(loud->dispatch(vst2::effCanDo, 0, 0, send), 1);
  EXPECT_EQ(loud->dispatch(vst2::effGetNumMidiOutputChannels), 16);
}

TEST(DispatcherPropertiesTest, ParameterPropertiesByKind) {
  auto instance = makeInstance(effectPath("recorder"));
  ASSERT_NE(instance, nullptr);
  // The flags are sums of VST 2 bits: 10 is 2 + 8, integer range plus integer step, and 1 marks a
  // switch. Rows without the integer bits expect zeros in the range. A choice of 15 entries runs
  // from 0 to 14. The short label field has 8 bytes, which leaves 7 characters and the terminator:
  // "A param".
  const struct {
    int32_t index;
    const char* label;
    const char* shortLabel;
    int32_t flags;
    int32_t minInteger, maxInteger, step;
  } cases[] = {
      {0, "Probe", "Probe", 0, 0, 0, 0},                                       // Float
      {1, "A parameter name of exactly forty chars!", "A param", 0, 0, 0, 0},  // Float
      {2, "Choice", "Choice", 10, 0, 14, 1},                                   // Choice of 15
      {3, "Count", "Count", 10, -3, 12, 1},  // Int -3.7 .. 12.9, truncated toward zero
      {4, "Switch", "Switch", 1, 0, 0, 0},   // Bool
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    vst2::VstParameterProperties props;
    // With all bits set, a field the dispatcher skips reads as -1 or, for the floats, as NaN,
    // which compares unequal to 0. So each zero expected below has to be written.
    std::memset(&props, 0xFF, sizeof props);
    ASSERT_EQ(instance->dispatch(vst2::effGetParameterProperties, c.index, 0, &props), 1);
    EXPECT_STREQ(props.label, c.label);
    EXPECT_STREQ(props.shortLabel, c.shortLabel);
    EXPECT_EQ(props.flags, c.flags);
    EXPECT_EQ(props.minInteger, c.minInteger);
    EXPECT_EQ(props.maxInteger, c.maxInteger);
    EXPECT_EQ(props.stepInteger, c.step);
    EXPECT_EQ(props.largeStepInteger, c.step);
    EXPECT_EQ(props.stepFloat, 0.0f);
    EXPECT_EQ(props.smallStepFloat, 0.0f);
    EXPECT_EQ(props.largeStepFloat, 0.0f);
    EXPECT_EQ(props.displayIndex, 0);
    EXPECT_EQ(props.category, 0);
    EXPECT_EQ(props.numParametersInCategory, 0);
    EXPECT_EQ(props.categoryLabel[0], 0);
  }
}

// --- MPE settings exchange ---

class MpeTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests may use instance
  // without checking it.
  void SetUp() override {
    instance = makeInstance(effectPath("mpe"));
    ASSERT_NE(instance, nullptr);
  }

  intptr_t exchange(intptr_t request, kiv::vst::MpeSettings& record) {
    return instance->dispatch(vst2::effVendorSpecific, kiv::kMpeRequestIndex, request, &record);
  }

  // Fills the record with 0x55 first, so a field that Get leaves out cannot pass as a zero or a
  // default. The size has to be set before the call, because a record that announces 63 bytes is
  // refused.
  kiv::vst::MpeSettings get() {
    kiv::vst::MpeSettings record;
    std::memset(&record, 0x55, sizeof record);
    record.recordSize = 64;
    EXPECT_EQ(exchange(kiv::vst::kMpeGet, record), 1);
    return record;
  }

  // Reads a parameter in its own units by parsing its display text, because getParameter gives the
  // normalized value. std::stof ignores what follows the number and throws if the text does not
  // start with one.
  float plain(int32_t index) {
    const std::string text = instance->paramDisplay(index);
    return std::stof(text);
  }

  std::unique_ptr<host::Instance> instance;
};

TEST_F(MpeTest, GetReportsTheRoleParameters) {
  char mpe[] = "MPE";
  char settings[] = "kivMPESettings";
  EXPECT_EQ(instance->dispatch(vst2::effCanDo, 0, 0, mpe), 1);
  EXPECT_EQ(instance->dispatch(vst2::effCanDo, 0, 0, settings), 1);

  kiv::vst::MpeSettings record = get();
  EXPECT_EQ(record.recordSize, 64);
  EXPECT_EQ(record.supported, 1);
  EXPECT_EQ(record.enabled, 0);
  EXPECT_EQ(record.upperZone, 0);
  EXPECT_EQ(record.firstMemberChannel, 1);  // lower zone: master 0, members 1..15
  EXPECT_EQ(record.lastMemberChannel, 15);
  EXPECT_EQ(record.pitchBendRange, 48);
  for (int32_t r : record.reserved) EXPECT_EQ(r, 0);
}

TEST_F(MpeTest, SetWritesTheRolesInOrderAndTellsTheHostOfChangesOnly) {
  kiv::vst::MpeSettings record{};
  record.recordSize = 64;
  record.enabled = 5;  // any non-zero value
  record.upperZone = 1;
  record.firstMemberChannel = 10;  // upper zone: 15 - 10 = 5 member channels
  record.lastMemberChannel = 3;    // ignored for the upper zone
  record.pitchBendRange = 200;     // held to 96
  instance->requests().clear();
  EXPECT_EQ(exchange(kiv::vst::kMpeSet, record), 1);
  const auto automated = instance->requestsOf(vst2::audioMasterAutomate);
  // Five changes, because each role moves: off to on, lower to upper, 15 to 5 channels, 48 to 96,
  // and the lock along with the enabled state. The size check is fatal since the loop indexes the
  // list.
  ASSERT_EQ(automated.size(), 5u);
  const int32_t order[] = {0, 1, 2, 3, 4};  // enabled, zone, channels, bend, lock
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(automated[i].index, order[i]);
    EXPECT_EQ(automated[i].opt, instance->getParameter(order[i]));
  }
  EXPECT_EQ(plain(2), 5.0f);
  EXPECT_EQ(plain(3), 96.0f);
  EXPECT_EQ(instance->paramDisplay(4), "On");  // the lock follows the enabled state

  // Reads back what was kept, not what was sent: enabled 5 comes back as 1, and the last member is
  // 14, because channel 15 is the master of the upper zone and channels 10..14 are its 5 members.
  kiv::vst::MpeSettings now = get();
  EXPECT_EQ(now.enabled, 1);
  EXPECT_EQ(now.upperZone, 1);
  EXPECT_EQ(now.firstMemberChannel, 10);
  EXPECT_EQ(now.lastMemberChannel, 14);
  EXPECT_EQ(now.pitchBendRange, 96);

  // The same settings again change nothing and tell the host nothing.
  instance->requests().clear();
  // The record still says 200 for the bend range. It must be held to 96 before it is compared with
  // the stored value, or a repeated Set would report a change.
  EXPECT_EQ(exchange(kiv::vst::kMpeSet, record), 1);
  EXPECT_TRUE(instance->requestsOf(vst2::audioMasterAutomate).empty());

  // Lower zone: the last member channel gives the count, held to 1..15.
  kiv::vst::MpeSettings lower{};
  lower.recordSize = 64;
  lower.upperZone = 2;  // anything but 1 is the lower zone
  lower.lastMemberChannel = -7;
  lower.pitchBendRange = -1;
  EXPECT_EQ(exchange(kiv::vst::kMpeSet, lower), 1);
  EXPECT_EQ(plain(2), 1.0f);
  EXPECT_EQ(plain(3), 0.0f);
  EXPECT_EQ(instance->paramDisplay(4), "Off");
}

TEST_F(MpeTest, RefusedRequestsWriteNothing) {
  kiv::vst::MpeSettings record;
  std::memset(&record, 0x55, sizeof record);
  // One byte short of the 64 required; the copy lets memcmp prove that not a byte of the record
  // changed.
  record.recordSize = 63;
  const kiv::vst::MpeSettings before = record;
  EXPECT_EQ(exchange(kiv::vst::kMpeGet, record), 0);
  EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
  record.recordSize = 64;
  EXPECT_EQ(exchange(3, record), 0);
  EXPECT_EQ(exchange(0, record), 0);
  EXPECT_EQ(instance->dispatch(vst2::effVendorSpecific, kiv::kMpeRequestIndex, 1, nullptr), 0);
  // An effect without MPE roles refuses the exchange.
  auto plainEffect = makeInstance(effectPath("recorder"));
  ASSERT_NE(plainEffect, nullptr);
  EXPECT_EQ(plainEffect->dispatch(vst2::effVendorSpecific, kiv::kMpeRequestIndex, 1, &record), 0);
  char mpe[] = "MPE";
  EXPECT_EQ(plainEffect->dispatch(vst2::effCanDo, 0, 0, mpe), 0);
}

// --- exceptions from the effect's host-thread paths ---

TEST(DispatcherBoundaryTest, ThrowingTextsAndChunksAnswerZeroAndTheInstanceStaysUsable) {
  auto instance = makeInstance(effectPath("throwing_texts"));
  ASSERT_NE(instance, nullptr);
  const std::vector<uint8_t> chunk = instance->getChunk();
  ASSERT_FALSE(chunk.empty());

  instance->setParameter(0, 1.0f);  // from now on the effect throws
  char display[64];
  std::memset(display, kUntouched, sizeof display);
  // A successful display request also answers 0, so the untouched buffer is what proves that
  // nothing was written.
  EXPECT_EQ(instance->dispatch(vst2::effGetParamDisplay, 1, 0, display), 0);
  EXPECT_EQ(display[0], kUntouched);
  // The pointer starts at a known address, so the check below shows that a failed effGetChunk
  // leaves the caller's pointer alone.
  void* data = &display;
  EXPECT_EQ(instance->dispatch(vst2::effGetChunk, 0, 0, &data), 0);
  EXPECT_EQ(data, &display);
  // A chunk that keeps "fail" on (its first record's plain and normalized
  // values set to 1), so that restoring "value" throws.
  std::vector<uint8_t> failing = chunk;
  const uint8_t one[4] = {0x00, 0x00, 0x80, 0x3F};
  // Guards the offsets that follow: byte 12 holds the length of the name, 4, its characters take
  // 13..16, the plain value 17..20 and the normalized value 21..24. If the format moves, the test
  // stops here instead of patching other bytes.
  ASSERT_EQ(failing[12], 4);  // "fail"
  std::memcpy(&failing[12 + 1 + 4], one, 4);
  std::memcpy(&failing[12 + 1 + 4 + 4], one, 4);
  EXPECT_FALSE(instance->setChunk(failing));
  instance->setParameter(1, 0.5f);  // the change is stored; the throwing hook stays inside
  EXPECT_EQ(instance->getParameter(1), 0.5f);
  // The answer is false although 0.75 has already been stored, so false does not mean unchanged.
  EXPECT_FALSE(instance->string2Parameter(1, "0.75"));

  instance->setParameter(0, 0.0f);
  EXPECT_EQ(instance->paramDisplay(1), "0.75");  // stored before the hook threw
  EXPECT_TRUE(instance->setChunk(chunk));
  EXPECT_EQ(instance->paramDisplay(1), "0.25");
  EXPECT_EQ(instance->getChunk(), chunk);
}

}  // namespace
