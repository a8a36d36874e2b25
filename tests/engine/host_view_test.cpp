// The echo's parameters and programs as a host sees them: the built plug-in
// loaded through our host.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/models.h"
#include "host/vsthost.h"
#include "program_table.h"

namespace {

constexpr int32_t kValuesRequest = 3;  // 'KIvs' type 3: all plain values

std::vector<float> plainValues(host::Instance& fx) {
  // The plug-in writes through a bare pointer with no size passed, so the buffer must hold all
  // nine values. The -1 fill matches no expected value, so a slot left unwritten fails the
  // comparisons.
  std::vector<float> values(9, -1.0f);
  const intptr_t n =
      fx.dispatch(vst2::effVendorSpecific, 0x4B497673, kValuesRequest, values.data());
  EXPECT_EQ(n, 9);
  return values;
}

TEST(HostView, ParametersAndProgramsAsTheHostSeesThem) {
  std::string error;
  auto library = host::Library::open(ORVEL9_PLUGIN_PATH, &error);
  ASSERT_NE(library, nullptr) << error;

  // Creating the effect writes nothing to standard error.
  std::fflush(stderr);
  std::FILE* sink = std::tmpfile();
  ASSERT_NE(sink, nullptr);
  const int saved = dup(2);
  // Descriptor 2 now shares the temporary file's offset, so anything written to standard error
  // moves the position that ftell reads below.
  dup2(fileno(sink), 2);
  auto fx = host::Instance::create(library, host::HostConfig(), &error);
  std::fflush(stderr);
  // Standard error is restored before the checks, after a flush that sends buffered text to the
  // sink.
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
  // Plain division 7 on a 0 to 16 scale: 7 / 16 = 0.4375.
  EXPECT_FLOAT_EQ(fx->getParameter(2), 0.4375f);
  EXPECT_FLOAT_EQ(fx->getParameter(0),
                  static_cast<float>(kModelTapeEcho) / static_cast<float>(kModelCount - 1));
  const std::vector<float> defaults = plainValues(*fx);
  // Program 0 is current, yet the division starts at 7, not the 9 of its table row.
  const float expected[9] = {1, 1, 7, 380, 35, 50, 50, 35, 0};
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(defaults[static_cast<size_t>(k)], expected[k], 1e-3f);

  const auto& programs = engine_test::kPrograms;
  // Program 1 goes first so that selecting 0 is a real change.
  for (int p : {1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}) {
    SCOPED_TRACE(programs[p].name);
    // Read before the switch, while another program is still current.
    EXPECT_EQ(fx->programNameIndexed(p), programs[p].name);
    fx->dispatch(vst2::effSetProgram, 0, p);
    EXPECT_EQ(fx->dispatch(vst2::effGetProgram), p);
    EXPECT_EQ(fx->programName(), programs[p].name);
    const std::vector<float> values = plainValues(*fx);
    for (size_t k = 0; k < 9; ++k) EXPECT_NEAR(values[k], programs[p].values[k], 1e-3f) << k;
  }
}

}  // namespace
