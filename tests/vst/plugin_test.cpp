// The shipped plug-in, loaded through our host exactly as a host loads it:
// the effect record, the parameter callbacks, the dispatcher's answers, the
// state chunk and the descriptor request.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "fixture.h"

namespace {

using vsttest::makeInstance;

// Gives each test its own fresh instance, so tests can rely on default values and on program 0
// being current.
class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    instance = makeInstance(ORVEL9_PLUGIN_PATH);
    // A fatal failure in SetUp makes the framework skip the test body, so tests may use instance
    // without checking it.
    ASSERT_NE(instance, nullptr);
  }
  // The defaults let a test name just the arguments that matter to an opcode. The pointer then
  // defaults to null, which several refusal checks depend on.
  intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                    float opt = 0.0f) {
    return instance->dispatch(opcode, index, value, ptr, opt);
  }
  std::unique_ptr<host::Instance> instance;
};

TEST_F(PluginTest, RecordDescribesTheEffect) {
  const vst2::AEffect& e = *instance->effect();
  EXPECT_EQ(e.magic, 0x56737450);
  EXPECT_NE(e.dispatcher, nullptr);
  EXPECT_EQ(e.process, nullptr);
  EXPECT_NE(e.setParameter, nullptr);
  EXPECT_NE(e.getParameter, nullptr);
  EXPECT_EQ(e.numPrograms, 16);
  EXPECT_EQ(e.numParams, 9);
  EXPECT_EQ(e.numInputs, 2);
  EXPECT_EQ(e.numOutputs, 2);
  // Bits 4 and 5, the VST 2 flags for processReplacing and for state kept in chunks. They agree
  // with the process pointers checked here and the chunk tests below.
  EXPECT_EQ(e.flags, 0x30);
  EXPECT_EQ(e.resvd1, 0);
  EXPECT_EQ(e.resvd2, 0);
  EXPECT_EQ(e.initialDelay, 0);
  EXPECT_EQ(e.realQualities, 0);
  EXPECT_EQ(e.offQualities, 0);
  EXPECT_EQ(e.ioRatio, 1.0f);
  EXPECT_NE(e.object, nullptr);
  EXPECT_EQ(e.user, nullptr);
  // In decimal this is 1466840171, the uniqueId in the descriptor text. Hosts use the ID to find
  // the plug-in again, so a change would break saved projects.
  EXPECT_EQ(e.uniqueID, 0x576E346B);
  EXPECT_EQ(e.version, 1000);
  EXPECT_NE(e.processReplacing, nullptr);
  EXPECT_EQ(e.processDoubleReplacing, nullptr);
  // ASSERT stops at the first bad byte instead of reporting the whole array.
  for (char byte : e.future) ASSERT_EQ(byte, 0);
  // Creation asked the host for its version, with no record yet.
  ASSERT_FALSE(instance->requests().empty());
  // The version question has to come first: creation depends on its answer, as the version 0 test
  // shows.
  EXPECT_EQ(instance->requests()[0].opcode, vst2::audioMasterVersion);
}

TEST(PluginCreationTest, AHostAnsweringVersionZeroGetsNoInstance) {
  host::HostConfig config;
  config.version = 0;
  std::string error;
  auto library = vsttest::openLibrary(ORVEL9_PLUGIN_PATH);
  ASSERT_NE(library, nullptr);
  // create is called directly because null is the expected result here.
  EXPECT_EQ(host::Instance::create(library, config, &error), nullptr);
}

TEST(PluginCreationTest, WithoutAHostCallbackTheRecordStillWorks) {
  host::HostConfig config;
  // The plug-in gets a null callback, so any request it made without checking would be a call
  // through null.
  config.nullCallback = true;
  auto instance = makeInstance(ORVEL9_PLUGIN_PATH, config);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance->effect()->numParams, 9);
  instance->setParameter(4, 0.5f);
  EXPECT_EQ(instance->getParameter(4), 0.5f);
  // A program change normally sends automation and a display update, which makes it a good probe
  // for an unchecked callback.
  instance->dispatch(vst2::effSetProgram, 0, 2);  // no host to tell
  EXPECT_EQ(instance->dispatch(vst2::effGetProgram), 2);
  std::vector<std::vector<float>> in(2, std::vector<float>(300, 0.25f)), out;
  instance->processBuffers(in, out, 128);
  ASSERT_EQ(out.size(), 2u);
  for (float sample : out[0]) ASSERT_TRUE(std::isfinite(sample));
  // With no callback nothing can be recorded, not even the version question.
  EXPECT_TRUE(instance->requests().empty());
}

TEST_F(PluginTest, ParameterCallbacksClampAndCheckTheIndex) {
  const struct {
    int32_t index;
    float written;
    float read;
  } cases[] = {
      {4, 0.25f, 0.25f}, {4, 1.7f, 1.0f}, {4, -0.2f, 0.0f}, {0, 1.0f, 1.0f}, {8, 0.0f, 0.0f},
  };
  // Values are clamped to 0..1, so 1.7 reads back as 1 and -0.2 as 0. Exact comparison works
  // because a value in range is returned as written.
  for (const auto& c : cases) {
    instance->setParameter(c.index, c.written);
    EXPECT_EQ(instance->getParameter(c.index), c.read) << c.written;
  }
  // A NaN stores nothing.
  instance->setParameter(4, 0.3f);
  // NaN compares false with everything, so a clamp made of comparisons can let it through. The 0.3
  // written just before must survive.
  instance->setParameter(4, std::nanf(""));
  EXPECT_EQ(instance->getParameter(4), 0.3f);
  // Indexes outside the list change nothing and read 0.
  std::vector<float> before;
  // The snapshot catches a bad index that lands on a neighbouring parameter, which reading the bad
  // index alone would not show.
  for (int32_t i = 0; i < 9; ++i) before.push_back(instance->getParameter(i));
  for (int32_t index : {-1, 9, 1000}) {
    instance->setParameter(index, 0.9f);
    EXPECT_EQ(instance->getParameter(index), 0.0f);
  }
  for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(instance->getParameter(i), before[i]);
  // The host is not told about its own writes.
  EXPECT_TRUE(instance->requestsOf(vst2::audioMasterAutomate).empty());
}

TEST_F(PluginTest, InstancesAreIndependent) {
  auto second = makeInstance(ORVEL9_PLUGIN_PATH);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second->effect(), instance->effect());
  // Read before the first instance is changed, so state shared between the two would show up as a
  // difference.
  const float initial = second->getParameter(4);
  instance->setParameter(4, 0.9f);
  instance->dispatch(vst2::effSetProgram, 0, 5);
  EXPECT_EQ(second->getParameter(4), initial);
  // A fresh instance starts at program 0, and selecting program 5 in the other one must not move
  // it.
  EXPECT_EQ(second->dispatch(vst2::effGetProgram), 0);
  EXPECT_TRUE(second->requestsOf(vst2::audioMasterAutomate).empty());
}

TEST_F(PluginTest, DispatcherAnswers) {
  // Index 9 is one past the last parameter and 16 one past the last program. Asking for name 15
  // without a buffer still answers 1, because the answer tells whether the index exists, while 16
  // and -1 answer 0.
  const struct {
    const char* what;
    int32_t opcode;
    int32_t index;
    intptr_t value;
    intptr_t answer;
  } cases[] = {
      {"opcode 0", 0, 0, 0, 0},
      {"opcode 80", 80, 0, 0, 0},
      {"opcode -1", -1, 0, 0, 0},
      {"current program", vst2::effGetProgram, 0, 0, 0},
      {"category", vst2::effGetPlugCategory, 0, 0, vst2::kPlugCategEffect},
      {"vendor version", vst2::effGetVendorVersion, 0, 0, 1000},
      {"VST version", vst2::effGetVstVersion, 0, 0, 2400},
      {"tail", vst2::effGetTailSize, 0, 0, 0},
      {"32-bit precision", vst2::effSetProcessPrecision, 0, vst2::kVstProcessPrecision32, 1},
      {"64-bit precision", vst2::effSetProcessPrecision, 0, vst2::kVstProcessPrecision64, 0},
      {"MIDI inputs", vst2::effGetNumMidiInputChannels, 0, 0, 0},
      {"MIDI outputs", vst2::effGetNumMidiOutputChannels, 0, 0, 0},
      {"automatable", vst2::effCanBeAutomated, 3, 0, 1},
      {"automatable, index 9", vst2::effCanBeAutomated, 9, 0, 0},
      {"automatable, index -1", vst2::effCanBeAutomated, -1, 0, 0},
      {"MPE exchange", vst2::effVendorSpecific, kiv::kMpeRequestIndex, 1, 0},
      {"other vendor request", vst2::effVendorSpecific, 0x12345678, 1, 0},
      {"descriptor, type 0", vst2::effVendorSpecific, kiv::kDescriptorRequestIndex, 0, 0},
      {"descriptor, type 4", vst2::effVendorSpecific, kiv::kDescriptorRequestIndex, 4, 0},
      {"suspend", vst2::effMainsChanged, 0, 0, 0},
      {"events, none", vst2::effProcessEvents, 0, 0, 1},
      {"chunk, no pointer", vst2::effGetChunk, 0, 0, 0},
      {"set chunk, no data", vst2::effSetChunk, 0, 16, 0},
      {"program name, no buffer", vst2::effGetProgramNameIndexed, 15, 0, 1},
      {"program name, index 16", vst2::effGetProgramNameIndexed, 16, 0, 0},
      {"program name, index -1", vst2::effGetProgramNameIndexed, -1, 0, 0},
  };
  // The rows run in order on one instance. A row that changed state, such as the current program,
  // would alter what later rows see.
  for (const auto& c : cases) {
    EXPECT_EQ(dispatch(c.opcode, c.index, c.value), c.answer) << c.what;
  }
  // Opcodes the plug-in does not offer answer 0 and write nothing.
  const int32_t unused[] = {4,  9,  13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 28, 30, 31, 32,
                            36, 37, 38, 39, 40, 41, 42, 43, 44, 46, 53, 54, 55, 57, 59, 60,
                            61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76};
  // Each opcode gets a real buffer, value 1 and opt 1, so a handler acting on its arguments would
  // give itself away by its answer or by a changed byte.
  for (int32_t opcode : unused) {
    char buffer[256];
    std::memset(buffer, 0x7F, sizeof buffer);
    EXPECT_EQ(dispatch(opcode, 0, 1, buffer, 1.0f), 0) << opcode;
    for (char byte : buffer) ASSERT_EQ(byte, 0x7F) << opcode;
  }
  // Asking for the name afterwards shows that none of these opcodes closed or upset the instance.
  EXPECT_EQ(instance->effectName(), "ORVEL-9");  // still alive
}

TEST_F(PluginTest, NamesAndParameterTexts) {
  EXPECT_EQ(instance->effectName(), "ORVEL-9");
  EXPECT_EQ(instance->vendorString(), "KAROS77");
  // Room for 64 characters and the terminator.
  char product[65] = {};
  EXPECT_EQ(dispatch(vst2::effGetProductString, 0, 0, product), 1);
  EXPECT_STREQ(product, "ORVEL-9");
  // The displays are those of an untouched instance, so this table also pins the default values.
  // Changing a default means changing it here and in the default chunk below.
  const struct {
    int32_t index;
    const char* name;
    const char* label;
    const char* display;
  } cases[] = {
      {0, "Model", "", "Tape Echo"}, {1, "Sync", "", "On"},     {2, "Division", "", "1/8"},
      {3, "Time", "ms", "380"},      {4, "Repeats", "%", "35"}, {5, "Tweak", "%", "50"},
      {6, "Tweez", "%", "50"},       {7, "Mix", "%", "35"},     {8, "Output", "dB", "0.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(instance->paramName(c.index), c.name);
    EXPECT_EQ(instance->paramLabel(c.index), c.label);
    EXPECT_EQ(instance->paramDisplay(c.index), c.display);
  }
}

TEST_F(PluginTest, ParameterAndPinProperties) {
  const struct {
    int32_t index;
    const char* label;
    const char* shortLabel;
    int32_t flags;
    int32_t maxInteger;
  } params[] = {
      {0, "Model", "Model", 10, 14},      {1, "Sync", "Sync", 10, 1},
      {2, "Division", "Divisio", 10, 16}, {3, "Time", "Time", 0, 0},
      {8, "Output", "Output", 0, 0},
  };
  for (const auto& p : params) {
    vst2::VstParameterProperties props;
    // The 0xFF fill turns a field the plug-in forgets to write into -1 or unreadable text instead
    // of a plausible zero.
    std::memset(&props, 0xFF, sizeof props);
    ASSERT_EQ(dispatch(vst2::effGetParameterProperties, p.index, 0, &props), 1);
    EXPECT_STREQ(props.label, p.label);
    // Short labels hold at most 7 characters, so "Division" becomes "Divisio".
    EXPECT_STREQ(props.shortLabel, p.shortLabel);
    // 10 is 2 + 8, the VST 2 flags for an integer range and integer steps. Continuous parameters
    // set neither.
    EXPECT_EQ(props.flags, p.flags);
    EXPECT_EQ(props.minInteger, 0);
    // The largest position, not the number of choices: 14 for Model means 15 choices, which puts
    // neighbouring positions 1/14 apart in normalized form.
    EXPECT_EQ(props.maxInteger, p.maxInteger);
    EXPECT_EQ(props.stepInteger, p.flags != 0 ? 1 : 0);
    EXPECT_EQ(props.largeStepInteger, p.flags != 0 ? 1 : 0);
  }
  vst2::VstParameterProperties props;
  // Here props is left unset, as a refused index is judged by the answer alone.
  EXPECT_EQ(dispatch(vst2::effGetParameterProperties, 9, 0, &props), 0);
  EXPECT_EQ(dispatch(vst2::effGetParameterProperties, -1, 0, &props), 0);

  // In VST 2 pin flags, 1 marks an active pin and 2 a stereo one. The first pin of each pair
  // carries both and gives 3, the second just 1.
  const struct {
    int32_t opcode;
    int32_t index;
    const char* label;
    const char* shortLabel;
    int32_t flags;
  } pins[] = {
      {vst2::effGetInputProperties, 0, "In 1", "In1", 3},
      {vst2::effGetInputProperties, 1, "In 2", "In2", 1},
      {vst2::effGetOutputProperties, 0, "Out 1", "Out1", 3},
      {vst2::effGetOutputProperties, 1, "Out 2", "Out2", 1},
  };
  for (const auto& p : pins) {
    vst2::VstPinProperties pin;
    std::memset(&pin, 0xFF, sizeof pin);
    ASSERT_EQ(dispatch(p.opcode, p.index, 0, &pin), 1);
    EXPECT_STREQ(pin.label, p.label);
    EXPECT_STREQ(pin.shortLabel, p.shortLabel);
    EXPECT_EQ(pin.flags, p.flags);
    EXPECT_EQ(pin.arrangementType, 0);
    for (char byte : pin.future) ASSERT_EQ(byte, 0);
  }
  vst2::VstPinProperties pin;
  // Index 2 is one past the last pin. The null case uses the valid index 0, so its refusal comes
  // from the missing buffer.
  for (int32_t opcode : {vst2::effGetInputProperties, vst2::effGetOutputProperties}) {
    EXPECT_EQ(dispatch(opcode, 2, 0, &pin), 0);
    EXPECT_EQ(dispatch(opcode, -1, 0, &pin), 0);
    EXPECT_EQ(dispatch(opcode, 0, 0, nullptr), 0);
  }
}

TEST_F(PluginTest, CapabilityAnswers) {
  // By VST convention 1 means yes, -1 a definite no and 0 that the text is not known. The match is
  // exact: "bypass" answers -1, but "Bypass" and "bypass " with a trailing blank fall through to
  // 0.
  const struct {
    const char* text;
    intptr_t answer;
  } cases[] = {
      {"receiveVstEvents", -1},
      {"receiveVstMidiEvent", -1},
      {"sendVstEvents", -1},
      {"sendVstMidiEvent", -1},
      {"receiveVstTimeInfo", 1},
      {"MPE", 0},
      {"kivMPESettings", 0},
      {"bypass", -1},
      {"offline", -1},
      {"Bypass", 0},
      {"bypass ", 0},
      {"", 0},
      {"plugAsChannelInsert", 0},
  };
  for (const auto& c : cases) {
    // dispatch takes a writable pointer, so the literal is copied into a string first.
    std::string text = c.text;
    EXPECT_EQ(dispatch(vst2::effCanDo, 0, 0, text.data()), c.answer) << c.text;
  }
  EXPECT_EQ(dispatch(vst2::effCanDo, 0, 0, nullptr), 0);
}

TEST_F(PluginTest, ProgramsByNameAndSelection) {
  EXPECT_EQ(instance->programName(), "Tape Echo");
  EXPECT_EQ(instance->programNameIndexed(0), "Tape Echo");
  EXPECT_EQ(instance->programNameIndexed(9), "Clean Chorus Echo");
  EXPECT_EQ(instance->programNameIndexed(15), "Swell Echo");
  // Drops the requests made since creation, so what follows comes from the program change alone.
  instance->requests().clear();
  dispatch(vst2::effSetProgram, 0, 3);
  EXPECT_EQ(dispatch(vst2::effGetProgram), 3);
  EXPECT_EQ(instance->programName(), "Sweep Dream");
  EXPECT_EQ(instance->paramDisplay(0), "Sweep Echo");
  // Each changed parameter is reported, then the display is refreshed once.
  const auto& requests = instance->requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().opcode, vst2::audioMasterUpdateDisplay);
  const auto automated = instance->requestsOf(vst2::audioMasterAutomate);
  EXPECT_FALSE(automated.empty());
  // The value sent to the host has to match what the plug-in now holds, or automation recorded
  // from it would differ from the sound.
  for (const auto& r : automated) {
    EXPECT_EQ(r.opt, instance->getParameter(r.index)) << r.index;
  }
  // Out-of-range selections change nothing.
  dispatch(vst2::effSetProgram, 0, 16);
  dispatch(vst2::effSetProgram, 0, -1);
  EXPECT_EQ(dispatch(vst2::effGetProgram), 3);
}

TEST_F(PluginTest, TypedTextSetsTheParameter) {
  const struct {
    int32_t index;
    const char* text;
    bool accepted;
    const char* display;
  } cases[] = {
      {3, "500", true, "500"},    {3, "abc", false, "500"},        {3, "  2.5e3ms", true, "2500"},
      {3, "99999", true, "2500"}, {2, "1/4", true, "1/4"},         {2, "3", false, "1/4"},
      {8, "-6", true, "-6.0"},    {0, "Reverse", true, "Reverse"},
  };
  // The rows build on each other. "abc" is refused and must leave the 500 of the row before, "
  // 2.5e3ms" shows that blanks, an exponent and a unit are accepted, and 99999 is accepted but
  // clamped to 2500. "3" names no division, so 1/4 stays.
  for (const auto& c : cases) {
    EXPECT_EQ(instance->string2Parameter(c.index, c.text), c.accepted) << c.text;
    EXPECT_EQ(instance->paramDisplay(c.index), c.display) << c.text;
  }
  // The text itself is harmless, so the refusals below come from the null pointer and the bad
  // indexes.
  char text[] = "1";
  EXPECT_EQ(dispatch(vst2::effString2Parameter, 0, 0, nullptr), 0);
  EXPECT_EQ(dispatch(vst2::effString2Parameter, 9, 0, text), 0);
  EXPECT_EQ(dispatch(vst2::effString2Parameter, -1, 0, text), 0);
}

TEST_F(PluginTest, ChunkRestoresEveryValueBitForBit) {
  // Gives values from 0.013 to 0.813, all inside 0..1 and different for each parameter, so swapped
  // entries or rounding on the way would show.
  for (int32_t i = 0; i < 9; ++i) instance->setParameter(i, 0.1f * static_cast<float>(i) + 0.013f);
  const std::vector<uint8_t> chunk = instance->getChunk();
  ASSERT_FALSE(chunk.empty());

  auto other = makeInstance(ORVEL9_PLUGIN_PATH);
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(other->setChunk(chunk));
  for (int32_t i = 0; i < 9; ++i) {
    const float a = instance->getParameter(i);
    const float b = other->getParameter(i);
    // Compares the bits rather than the numbers, since == would take 0 and -0 for equal.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << i;
  }
  // Saving the restored state again must give the same bytes, so repeated saving does not let the
  // values drift.
  EXPECT_EQ(other->getChunk(), chunk);
  // Refused chunks: too short, wrong magic, a negative size.
  EXPECT_FALSE(other->setChunk(std::vector<uint8_t>(chunk.begin(), chunk.begin() + 11)));
  std::vector<uint8_t> wrong = chunk;
  // One changed letter case is enough to make the magic wrong. The rest of the chunk is intact, so
  // nothing else can cause the refusal.
  wrong[0] = 'k';
  EXPECT_FALSE(other->setChunk(wrong));
  std::vector<uint8_t> copy = chunk;
  // The pointer is valid here, so the refusal is due to the size. Taken as unsigned, -1 would be a
  // huge length.
  EXPECT_EQ(other->dispatch(vst2::effSetChunk, 0, -1, copy.data()), 0);
}

// The state of a fresh instance, as every build writes it: little-endian,
// IEEE floats, so a project saved on one build loads on another.
TEST_F(PluginTest, DefaultChunkIsTheSameOnEveryBuild) {
  // Each parameter entry is a length byte, that many characters of its id, the plain value and
  // then the normalized one. Any change of order, id or default alters these bytes and with them
  // the format that saved projects use.
  const uint8_t expected[] = {
      // clang-format off
      'K', 'I', 'V', 'P', 0x02, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00,
      // model: plain 1, normalized 1/14
      0x05, 'm', 'o', 'd', 'e', 'l', 0x00, 0x00, 0x80, 0x3F, 0x25, 0x49, 0x92, 0x3D,
      // sync: plain 1, normalized 1
      0x04, 's', 'y', 'n', 'c', 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x80, 0x3F,
      // div: plain 7, normalized 7/16
      0x03, 'd', 'i', 'v', 0x00, 0x00, 0xE0, 0x40, 0x00, 0x00, 0xE0, 0x3E,
      // time: normalized ln(19)/ln(125); its plain value maps back to 379.99997
      0x04, 't', 'i', 'm', 'e', 0xFF, 0xFF, 0xBD, 0x43, 0xA9, 0x1D, 0x1C, 0x3F,
      // repeats: plain 35, normalized 0.35
      0x07, 'r', 'e', 'p', 'e', 'a', 't', 's', 0x00, 0x00, 0x0C, 0x42, 0x33, 0x33, 0xB3, 0x3E,
      // tweak: plain 50, normalized 0.5
      0x05, 't', 'w', 'e', 'a', 'k', 0x00, 0x00, 0x48, 0x42, 0x00, 0x00, 0x00, 0x3F,
      // tweez: plain 50, normalized 0.5
      0x05, 't', 'w', 'e', 'e', 'z', 0x00, 0x00, 0x48, 0x42, 0x00, 0x00, 0x00, 0x3F,
      // mix: plain 35, normalized 0.35
      0x03, 'm', 'i', 'x', 0x00, 0x00, 0x0C, 0x42, 0x33, 0x33, 0xB3, 0x3E,
      // output: normalized 12/18; plain -12 + 18 x that, one fused step: 3.6e-7
      0x06, 'o', 'u', 't', 'p', 'u', 't', 0x00, 0x00, 0xC0, 0x34, 0xAB, 0xAA, 0x2A, 0x3F,
      // no extra state
      0x00, 0x00, 0x00, 0x00,
      // clang-format on
  };
  const std::vector<uint8_t> chunk = instance->getChunk();
  // The vectors are compared with their lengths, so extra bytes at the end fail as well.
  EXPECT_EQ(chunk, std::vector<uint8_t>(expected, expected + sizeof expected));
}

TEST_F(PluginTest, DescriptorRequestHandsOutTheJsonText) {
  const char* text = nullptr;
  // Type 1 stores a pointer to the text through ptr and answers its length without the terminator.
  // The caller does not free the text.
  const intptr_t length = dispatch(vst2::effVendorSpecific, kiv::kDescriptorRequestIndex, 1, &text);
  ASSERT_NE(text, nullptr);
  ASSERT_GT(length, 0);
  EXPECT_EQ(static_cast<size_t>(length), std::strlen(text));
  // Copied at once, so the checks below do not depend on how long the plug-in keeps its buffer.
  const std::string json(text);
  // The start is compared literally, which fixes the field order as well as the values.
  const std::string begin =
      R"({"sdkTools":1,"name":"ORVEL-9","vendor":"KAROS77","uniqueId":1466840171,)"
      R"("version":1000,"isInstrument":false,"mpe":false,"numInputs":2,"numOutputs":2,)"
      R"("params":[{"index":0,"id":"model",)";
  EXPECT_EQ(json.substr(0, begin.size()), begin);
  EXPECT_EQ(json.substr(json.size() - 2), "]}");
  EXPECT_NE(json.find(R"(,{"index":2,"id":"div","name":"Division",)"), std::string::npos);
  // With nowhere to store the pointer, the request answers 0 instead of the length.
  EXPECT_EQ(dispatch(vst2::effVendorSpecific, kiv::kDescriptorRequestIndex, 1, nullptr), 0);

  // All values at once, read and written.
  float values[9] = {};
  // Type 3 fills the array with plain values, not normalized ones, and answers how many there are.
  // The array must have room for all 9.
  EXPECT_EQ(dispatch(vst2::effVendorSpecific, kiv::kDescriptorRequestIndex, 3, values), 9);
  // Time is kept in normalized form and maps back to 379.99997, so an exact comparison with 380
  // would fail.
  EXPECT_NEAR(values[3], 380.0f, 0.001f);
  // Type 2 expects the count directly in front of the plain values. Here these select model
  // position 2, sync off, division position 4 and a time of 1000 ms, with the rest in their own
  // units.
  struct {
    int32_t count = 9;
    float values[9] = {2, 0, 4, 1000, 60, 10, 20, 50, -3};
  } all;
  EXPECT_EQ(dispatch(vst2::effVendorSpecific, kiv::kDescriptorRequestIndex, 2, &all), 9);
  EXPECT_EQ(instance->paramDisplay(0), "Multi-Head");
  EXPECT_EQ(instance->paramDisplay(3), "1000");
}

TEST_F(PluginTest, ProcessesSeparateAndInPlaceBuffersToFiniteOutput) {
  instance->setSampleRate(48000.0f);
  instance->setBlockSize(256);
  instance->resume();
  std::vector<std::vector<float>> in(2, std::vector<float>(1000, 0.0f)), out;
  // A single full-scale sample in each channel followed by silence.
  in[0][0] = in[1][0] = 1.0f;
  instance->processBuffers(in, out, 256);
  ASSERT_EQ(out.size(), 2u);
  ASSERT_EQ(out[0].size(), 1000u);
  for (const auto& channel : out) {
    for (float sample : channel) ASSERT_TRUE(std::isfinite(sample));
  }
  std::vector<float> left(64, 0.5f), right(64, -0.5f);
  // The same pointers serve as input and output, so the plug-in must read a sample before it
  // overwrites it.
  float* channels[2] = {left.data(), right.data()};
  instance->processReplacing(channels, channels, 64);
  for (float sample : left) ASSERT_TRUE(std::isfinite(sample));
}

// The engine reads its parameters again only after a counted write, so a
// way of writing one that went uncounted would leave the next blocks at
// the old value. Each way a host has brings the output level from -6 dB
// back to 0 dB; the very next block, all dry (no echo has come back yet),
// is the block before times 10^(6/20).
TEST(PluginWriteTest, EveryWayOfWritingAParameterIsHeardInTheNextBlock) {
  // The range spans 18 dB, so normalized 12/18 gives -12 + 12 = 0 dB and 6/18 gives -12 + 6 = -6
  // dB.
  constexpr int32_t kOutput = 8;  // -12 .. 6 dB
  // The program that sets the starting point. Its output level is 0 dB, so selecting it again is
  // also one of the ways to write the level.
  constexpr int32_t kCleanDigital = 7;
  using Write = void (*)(host::Instance&, const std::vector<uint8_t>& chunkAtZeroDb);
  // The name goes into the failure trace. The lambdas have no captures, so they convert to the
  // plain function pointer.
  struct Case {
    const char* what;
    Write write;
  };
  const Case cases[] = {
      {"setParameter",
       [](host::Instance& fx, const std::vector<uint8_t>&) {
         fx.setParameter(kOutput, 12.0f / 18.0f);
       }},
      {"typed text",
       [](host::Instance& fx, const std::vector<uint8_t>&) {
         EXPECT_TRUE(fx.string2Parameter(kOutput, "0"));
       }},
      {"program",
       [](host::Instance& fx, const std::vector<uint8_t>&) {
         fx.dispatch(vst2::effSetProgram, 0, kCleanDigital);
       }},
      {"chunk", [](host::Instance& fx,
                   const std::vector<uint8_t>& chunk) { EXPECT_TRUE(fx.setChunk(chunk, true)); }},
      {"set-all request",
       [](host::Instance& fx, const std::vector<uint8_t>&) {
         // The values are first read with type 3 and sent back with one changed, so the output
         // level is the only difference the engine can hear.
         struct {
           int32_t count = 9;
           float values[9];
         } all;
         EXPECT_EQ(
             fx.dispatch(vst2::effVendorSpecific, kiv::kDescriptorRequestIndex, 3, all.values), 9);
         // This request takes plain values, so 0 means 0 dB. As a normalized value it would mean
         // -12 dB.
         all.values[kOutput] = 0.0f;
         EXPECT_EQ(fx.dispatch(vst2::effVendorSpecific, kiv::kDescriptorRequestIndex, 2, &all), 9);
       }},
  };
  // A new instance per case keeps an earlier way of writing from hiding one that goes uncounted.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto instance = makeInstance(ORVEL9_PLUGIN_PATH);
    ASSERT_NE(instance, nullptr);
    instance->setSampleRate(48000.0f);
    // Four blocks of 16 frames are 64 frames, about 1.3 ms at 48 kHz, which keeps the whole
    // comparison ahead of the first echo.
    instance->setBlockSize(16);
    instance->resume();
    instance->dispatch(vst2::effSetProgram, 0, kCleanDigital);
    // Taken while the level is still 0 dB, since the chunk case restores the level from it.
    const std::vector<uint8_t> chunkAtZeroDb = instance->getChunk(true);
    vsttest::Block block(2, 16, 0.5f);
    block.run(*instance);
    // The level has to be lowered after a block has already run, so the engine holds values it
    // read earlier.
    instance->setParameter(kOutput, 6.0f / 18.0f);
    block.run(*instance);
    block.run(*instance);
    ASSERT_EQ(instance->paramDisplay(kOutput), "-6.0");
    // A copy, because the next run overwrites block.out.
    const std::vector<std::vector<float>> before = block.out;
    c.write(*instance, chunkAtZeroDb);
    // Shows that the parameter itself was stored. If the samples then fail to match, the engine is
    // still using the old value.
    ASSERT_EQ(instance->paramDisplay(kOutput), "0.0");
    block.run(*instance);
    // About 1.995, the gain between -6 dB and 0 dB.
    const float ratio = std::pow(10.0f, 6.0f / 20.0f);
    for (size_t ch = 0; ch < 2; ++ch) {
      for (size_t i = 0; i < before[ch].size(); ++i) {
        // A silent block would satisfy the ratio check without proving anything, so the reference
        // has to be clearly above zero.
        ASSERT_GT(before[ch][i], 0.01f);
        // The tolerance is relative to the sample: for an output of 0.5 it allows 0.00005.
        ASSERT_NEAR(block.out[ch][i], before[ch][i] * ratio, 1e-4f * block.out[ch][i])
            << "channel " << ch << ", frame " << i;
      }
    }
  }
}

}  // namespace
