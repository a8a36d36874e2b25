// Factory programs: registration, selection, the messages the host gets and
// the hand-over of the reset to the audio thread.
#include <gtest/gtest.h>

#include <cmath>

#include "test_effects.h"

namespace kiv::test {
namespace {

class Programs : public ::testing::Test {
 protected:
  void SetUp() override {
    // The defaults in index order are 380, 35, 0 and 1. The expected program values below start
    // from these.
    fx.addParameter(floatParam("time", 20, 2500, 380, 1, true, 0));  // 0
    fx.addParameter(floatParam("repeats", 0, 100, 35));              // 1
    fx.addParameter(choiceParamOf(3));                               // 2
    fx.addParameter(boolParam("sync", 1));                           // 3
    // Pairs are a parameter index and a plain value. Parameters not named, here 0 and 3, take
    // their defaults.
    const ProgramValue first[] = {{1, 50.0f}, {2, 2.0f}};
    fx.addProgram("First", first, 2);
    // 5000 is above the maximum of 100 and 1.4 is no whole choice. Both are registered on purpose
    // to test what selection does with them.
    const ProgramValue second[] = {{0, 20.0f}, {1, 5000.0f}, {2, 1.4f}, {3, 0.0f}};
    fx.addProgram("Second", second, 4);
    fx.addProgram("Defaults", nullptr, 0);
  }
  // Reads the stored cell directly, without the conversion to a plain value, so tests can compare
  // it exactly.
  float cell(size_t k) const { return fx.paramValues[k]->load(); }
  RecordingEffect fx;
};

TEST_F(Programs, RegistrationIsDenseWithDefaultsAndLaterPairsWin) {
  ASSERT_EQ(fx.programs.size(), 3u);
  EXPECT_EQ(fx.programs[0].name, "First");
  EXPECT_EQ(fx.programs[0].values, (std::vector<float>{380, 50, 2, 1}));
  // Registration keeps 5000 and 1.4 as given; limiting and rounding happen only when the program
  // is selected.
  EXPECT_EQ(fx.programs[1].values, (std::vector<float>{20, 5000, 1.4f, 0}));
  EXPECT_EQ(fx.programs[2].values, (std::vector<float>{380, 35, 0, 1}));

  // With four parameters, indexes -1, 4 and 1 << 30 are out of range and are skipped. Index 1
  // appears twice, and 20 replaces 10.
  const ProgramValue pairs[] = {{1, 10.0f}, {-1, 3.0f}, {4, 3.0f}, {1 << 30, 3.0f}, {1, 20.0f}};
  fx.addProgram("Pairs", pairs, 5);
  EXPECT_EQ(fx.programs[3].values, (std::vector<float>{380, 20, 0, 1}));
  EXPECT_EQ(fx.currentProgram, 0);
  // Registering a program only stores it: no parameter hook runs and the current program stays 0.
  EXPECT_TRUE(fx.hookCalls.empty());
}

TEST_F(Programs, SelectWritesEveryCellReportsChangesThenUpdatesTheDisplay) {
  fx.connectHost();
  fx.selectProgram(1);
  EXPECT_EQ(fx.currentProgram, 1);
  // Out-of-range values land on the ends; the choice value is rounded.
  EXPECT_EQ(fx.getParamPlain(0), 20.0f);
  EXPECT_EQ(fx.getParamPlain(1), 100.0f);
  EXPECT_EQ(fx.getParamPlain(2), 1.0f);
  EXPECT_EQ(fx.getParamPlain(3), 0.0f);
  EXPECT_EQ(fx.hookCalls, (std::vector<HookCall>{{0, 20.0f}, {1, 100.0f}, {2, 1.0f}, {3, 0.0f}}));
  // Automation carries normalized values. The choice runs from 0 to 2, so 1.4 goes out as 1.4 / 2
  // = 0.7, unrounded, while the hook and getParamPlain give 1. The display update comes last,
  // after all the values.
  EXPECT_EQ(fx.hostLog, (std::vector<HostMessage>{
                            {kHostAutomate, 0, 0, nullptr, 0.0f},
                            {kHostAutomate, 1, 0, nullptr, 1.0f},
                            {kHostAutomate, 2, 0, nullptr, 0.7f},
                            {kHostAutomate, 3, 0, nullptr, 0.0f},
                            {kHostUpdateDisplay, 0, 0, nullptr, 0.0f},
                        }));
  // Takes the request and clears it in one step, the way a consumer on another thread would.
  EXPECT_TRUE(fx.resetPending.exchange(false, std::memory_order_acq_rel));
}

TEST_F(Programs, OnlyMovedValuesAreReported) {
  fx.connectHost();
  fx.selectProgram(0);  // time and sync stay at their defaults
  // Hooks run for all four parameters, moved or not; only the automation messages depend on a
  // change. Repeats goes from 35 to 50, sent as 0.5, and the choice from 0 to 2, sent as 1.0.
  EXPECT_EQ(fx.hookCalls.size(), 4u);
  EXPECT_EQ(fx.hostLog, (std::vector<HostMessage>{
                            {kHostAutomate, 1, 0, nullptr, 0.5f},
                            {kHostAutomate, 2, 0, nullptr, 1.0f},
                            {kHostUpdateDisplay, 0, 0, nullptr, 0.0f},
                        }));

  // The same program again: every hook, no automation, still a display
  // update and a reset.
  fx.resetPending.store(false);
  fx.hookCalls.clear();
  fx.hostLog.clear();
  fx.selectProgram(0);
  EXPECT_EQ(fx.hookCalls.size(), 4u);
  EXPECT_EQ(fx.hostLog, (std::vector<HostMessage>{{kHostUpdateDisplay, 0, 0, nullptr, 0.0f}}));
  EXPECT_TRUE(fx.resetPending.load());
}

TEST_F(Programs, InvalidIndexChangesNothing) {
  fx.connectHost();
  // Starting from program 1 rather than 0 makes a fallback to the first program visible.
  fx.selectProgram(1);
  fx.resetPending.store(false);
  fx.hookCalls.clear();
  fx.hostLog.clear();
  std::vector<float> before = {cell(0), cell(1), cell(2), cell(3)};
  // 3 is the program count, so it is the first index past the end.
  for (int32_t bad : {-1, 3, 1 << 30, INT32_MIN}) {
    fx.selectProgram(bad);
    EXPECT_EQ(fx.currentProgram, 1) << bad;
  }
  EXPECT_EQ((std::vector<float>{cell(0), cell(1), cell(2), cell(3)}), before);
  EXPECT_TRUE(fx.hookCalls.empty());
  EXPECT_TRUE(fx.hostLog.empty());
  EXPECT_FALSE(fx.resetPending.load());

  // Without any programs even index 0 is invalid, although it equals the default currentProgram.
  // Not even a display update is sent.
  RecordingEffect empty;
  empty.connectHost();
  empty.selectProgram(0);
  EXPECT_TRUE(empty.hostLog.empty());
  EXPECT_FALSE(empty.resetPending.load());
}

TEST_F(Programs, WithoutAHostTheValuesStillApply) {
  fx.selectProgram(1);
  EXPECT_EQ(fx.getParamPlain(1), 100.0f);
  EXPECT_TRUE(fx.hostLog.empty());
  EXPECT_TRUE(fx.resetPending.load());
}

TEST_F(Programs, NaNProgramValueLeavesTheParameterAlone) {
  fx.connectHost();
  // The NaN belongs to time and the valid value to repeats, so the test also shows that one bad
  // value does not stop the ones after it.
  const ProgramValue pairs[] = {{0, std::nanf("")}, {1, 70.0f}};
  fx.addProgram("Broken", pairs, 2);
  // 1000 differs from the default of 380, so a NaN that reset the parameter to its default would
  // be caught.
  fx.setParamPlain(0, 1000.0f);
  const float before = cell(0);
  fx.hookCalls.clear();
  fx.selectProgram(3);
  EXPECT_EQ(cell(0), before);
  EXPECT_EQ(fx.hookCalls.front().index, 1) << "no hook for the NaN value";
  EXPECT_EQ(fx.hookCalls.size(), 3u);
  // The log was not cleared after setParamPlain, so a first entry for index 1 also shows that
  // setParamPlain sent the host nothing.
  EXPECT_EQ(fx.hostLog.front(), (HostMessage{kHostAutomate, 1, 0, nullptr, 0.7f}));
}

TEST_F(Programs, ProgramsShorterThanTheParameterListTouchOnlyTheirValues) {
  // Cuts the program to time and repeats. Sync is then set to 0, away from its default of 1, so
  // that a reset to the default would show.
  fx.programs[2].values.resize(2);
  fx.setParamPlain(3, 0.0f);
  fx.hookCalls.clear();
  fx.selectProgram(2);
  EXPECT_EQ(fx.hookCalls.size(), 2u);
  EXPECT_EQ(fx.getParamPlain(3), 0.0f);
}

TEST_F(Programs, LockedParametersKeepTheirValue) {
  // Sync serves both as the MPE switch and as the first lock parameter; without a switch the lock
  // mask stays empty, as the second half shows.
  fx.mpeEnabledParam = 3;
  fx.lockParamA = 3;             // sync is on (default 1): mask bit 0
  // There is one entry per parameter, and the list may be shorter: sync has none and counts as
  // unlocked.
  fx.paramLockBits = {0, 1, 2};  // repeats locked by bit 0; choice only by bit 1
  fx.selectProgram(0);
  EXPECT_EQ(fx.getParamPlain(1), 35.0f) << "locked";
  EXPECT_EQ(fx.getParamPlain(2), 2.0f) << "bit 1 is not in the mask";
  // The locked parameter gets no hook either, which leaves time, choice and sync.
  EXPECT_EQ(fx.hookCalls.size(), 3u);

  // No lock mask while MPE has no switch, whatever the lock bytes say.
  RecordingEffect plain;
  plain.addParameter(floatParam("repeats", 0, 100, 35));
  plain.addParameter(boolParam("sync", 1));
  const ProgramValue pairs[] = {{0, 50.0f}};
  plain.addProgram("P", pairs, 1);
  plain.lockParamA = 1;
  // These bits would lock repeats under any non-empty mask, so reaching 50 proves that the mask is
  // empty.
  plain.paramLockBits = {0xFF};
  plain.selectProgram(0);
  EXPECT_EQ(plain.getParamPlain(0), 50.0f);
}

}  // namespace
}  // namespace kiv::test
