// The echo's parameters and programs as a host sees them: the built plug-in
// loaded through our host.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/vsthost.h"

namespace {

constexpr int32_t kValuesRequest = 3;  // 'KIvs' type 3: all plain values

std::vector<float> plainValues(host::Instance& fx) {
  std::vector<float> values(9, -1.0f);
  const intptr_t n =
      fx.dispatch(vst2::effVendorSpecific, 0x4B497673, kValuesRequest, values.data());
  EXPECT_EQ(n, 9);
  return values;
}

struct ProgramRow {
  const char* name;
  std::vector<float> values;  // model, sync, div, time, repeats, tweak, tweez, mix, output
};

TEST(HostView, ParametersAndProgramsAsTheHostSeesThem) {
  std::string error;
  auto library = host::Library::open(ORVEL9_PLUGIN_PATH, &error);
  ASSERT_NE(library, nullptr) << error;

  // Creating the effect writes nothing to standard error.
  std::fflush(stderr);
  std::FILE* sink = std::tmpfile();
  ASSERT_NE(sink, nullptr);
  const int saved = dup(2);
  dup2(fileno(sink), 2);
  auto fx = host::Instance::create(library, host::HostConfig(), &error);
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  EXPECT_EQ(std::ftell(sink), 0L);
  std::fclose(sink);
  ASSERT_NE(fx, nullptr) << error;

  EXPECT_EQ(fx->effect()->numParams, 9);
  EXPECT_EQ(fx->effect()->numPrograms, 16);
  EXPECT_EQ(fx->dispatch(vst2::effGetProgram), 0);
  EXPECT_EQ(fx->paramDisplay(0), "Tape Echo");
  EXPECT_EQ(fx->paramDisplay(1), "On");
  EXPECT_EQ(fx->paramDisplay(2), "1/8");
  EXPECT_FLOAT_EQ(fx->getParameter(2), 0.4375f);
  EXPECT_FLOAT_EQ(fx->getParameter(0), 1.0f / 14.0f);
  const std::vector<float> defaults = plainValues(*fx);
  const float expected[9] = {1, 1, 7, 380, 35, 50, 50, 35, 0};
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(defaults[static_cast<size_t>(k)], expected[k], 1e-3f);

  const ProgramRow programs[16] = {
      {"Tape Echo", {1, 1, 9, 380, 35, 50, 50, 35, 0}},
      {"Tube Slap", {0, 1, 4, 120, 18, 45, 60, 30, 0}},
      {"Space Heads", {2, 1, 10, 520, 55, 75, 40, 40, 0}},
      {"Sweep Dream", {3, 1, 10, 450, 50, 25, 45, 35, 0}},
      {"Warm Analog", {4, 1, 5, 330, 40, 30, 35, 32, 0}},
      {"Chorus Echo", {5, 1, 9, 400, 42, 30, 40, 35, 0}},
      {"Crunch Echo", {6, 1, 8, 300, 45, 70, 30, 30, 0}},
      {"Clean Digital", {7, 1, 9, 360, 30, 20, 85, 30, 0}},
      {"Dotted Eighth", {7, 1, 9, 380, 38, 25, 80, 30, 0}},
      {"Clean Chorus Echo", {8, 1, 9, 380, 40, 28, 38, 32, 0}},
      {"Dual Taps", {9, 1, 10, 420, 40, 45, 90, 35, 0}},
      {"Ping Pong", {10, 1, 10, 380, 45, 100, 60, 32, 0}},
      {"Octave Up Echoes", {11, 1, 10, 500, 45, 100, 55, 35, 0}},
      {"Reverse Wash", {12, 1, 12, 700, 35, 60, 15, 45, 0}},
      {"Ducked Echo", {13, 1, 9, 400, 45, 75, 50, 40, 0}},
      {"Swell Echo", {14, 1, 10, 480, 50, 50, 40, 45, 0}},
  };
  for (int p : {1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}) {
    SCOPED_TRACE(programs[p].name);
    EXPECT_EQ(fx->programNameIndexed(p), programs[p].name);
    fx->dispatch(vst2::effSetProgram, 0, p);
    EXPECT_EQ(fx->dispatch(vst2::effGetProgram), p);
    EXPECT_EQ(fx->programName(), programs[p].name);
    const std::vector<float> values = plainValues(*fx);
    for (size_t k = 0; k < 9; ++k) EXPECT_NEAR(values[k], programs[p].values[k], 1e-3f) << k;
  }
}

}  // namespace
