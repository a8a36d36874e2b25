// The echo as constructed: its parameters, tables and factory programs, and
// the start-up warning.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/models.h"
#include "engine/notes.h"
#include "engine/orvel9.h"
#include "program_table.h"

namespace {

// Everything written to standard error (file descriptor 2) while `fn` runs.
template <class Fn>
std::string captureStderr(Fn fn) {
  // Text still buffered from before the call has to leave for the real standard error now, or it
  // would land in the sink and count as output of `fn`.
  std::fflush(stderr);
  std::FILE* sink = std::tmpfile();
  // `fn` has not run on this path; the marker is not empty, so a caller expecting silence fails
  // instead of passing unnoticed.
  if (sink == nullptr) return "<no temporary file>";
  // The swap is made on the descriptor, not the stream, so direct writes to descriptor 2 are
  // caught too.
  const int saved = dup(2);
  dup2(fileno(sink), 2);
  fn();
  // Must come before descriptor 2 is restored, so that whatever `fn` left in the buffer still
  // reaches the sink.
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::string text;
  std::rewind(sink);
  // `c` is an int so that a byte of 0xFF stays distinct from EOF.
  for (int c; (c = std::fgetc(sink)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(sink);
  return text;
}

struct SpecRow {
  const char* id;
  const char* name;
  const char* unit;
  kiv::ParamKind kind;
  float min, max, defaultValue;
  bool logScale;
  int32_t decimals;
  size_t choices;
};

TEST(Construction, RegistersTheNineParametersAsDescribed) {
  const Orvel9 fx;
  // Rows stand in index order: row k describes `params[k]`, and the loop below relies on that.
  const SpecRow rows[] = {
      {"model", "Model", "", kiv::ParamKind::Choice, 0, kModelCount - 1, 1, false, 2, kModelCount},
      {"sync", "Sync", "", kiv::ParamKind::Choice, 0, 1, 1, false, 2, 2},
      {"div", "Division", "", kiv::ParamKind::Choice, 0, 16, 7, false, 2, 17},
      {"time", "Time", "ms", kiv::ParamKind::Float, 20, 2500, 380, true, 0, 0},
      {"repeats", "Repeats", "%", kiv::ParamKind::Float, 0, 100, 35, false, 0, 0},
      {"tweak", "Tweak", "%", kiv::ParamKind::Float, 0, 100, 50, false, 0, 0},
      {"tweez", "Tweez", "%", kiv::ParamKind::Float, 0, 100, 50, false, 0, 0},
      {"mix", "Mix", "%", kiv::ParamKind::Float, 0, 100, 35, false, 0, 0},
      {"output", "Output", "dB", kiv::ParamKind::Float, -12, 6, 0, false, 1, 0},
  };
  // Fatal on purpose, because the loop indexes `params` up to 8.
  ASSERT_EQ(fx.numParams(), 9);
  for (int32_t k = 0; k < 9; ++k) {
    SCOPED_TRACE(rows[k].id);
    const kiv::ParamSpec& p = fx.params[static_cast<size_t>(k)];
    EXPECT_EQ(p.id, rows[k].id);
    EXPECT_EQ(p.name, rows[k].name);
    EXPECT_EQ(p.unit, rows[k].unit);
    EXPECT_EQ(p.kind, rows[k].kind);
    EXPECT_EQ(p.min, rows[k].min);
    EXPECT_EQ(p.max, rows[k].max);
    EXPECT_EQ(p.defaultValue, rows[k].defaultValue);
    // Skew and automatable are the same for all nine, so they have no column in SpecRow.
    EXPECT_EQ(p.skew, 1.0f);
    EXPECT_EQ(p.logScale, rows[k].logScale);
    EXPECT_EQ(p.decimals, rows[k].decimals);
    EXPECT_TRUE(p.automatable);
    EXPECT_EQ(p.choices.size(), rows[k].choices);
    // Every cell starts at its default; the constructor selects no program.
    EXPECT_NEAR(fx.getParamPlain(k), rows[k].defaultValue, 1e-3f);
  }
  EXPECT_EQ(fx.programs.size(), 16u);
  EXPECT_EQ(fx.currentProgram, 0);

  // The position in the table is the parameter's plain value, so the order matters as much as the
  // names.
  for (size_t m = 0; m < ModelTable.size(); ++m) EXPECT_EQ(fx.params[0].choices[m], ModelTable[m]);
  for (size_t d = 0; d < DivisionTable.size(); ++d) {
    EXPECT_EQ(fx.params[2].choices[d], DivisionTable[d].name);
  }
  EXPECT_EQ(fx.params[1].choices, (std::vector<std::string>{"Off", "On"}));
}

TEST(Construction, TablesHoldTheTunedNamesAndBeats) {
  EXPECT_STREQ(ModelTable[0], "Tube Echo");
  EXPECT_STREQ(ModelTable[6], "Lo-Res");
  EXPECT_STREQ(ModelTable[kModelAutoVol], "Auto-Vol");
  // Beats count quarter notes: 1/8 is 0.5, its dotted form 0.5 * 1.5 = 0.75, its triplet 0.5 * 2/3
  // = 0.33333. The comparison is exact, so the thirds must be rounded to the same digits as in the
  // table.
  const float beats[17] = {0.0625f, 0.08333f, 0.125f,   0.16667f, 0.25f, 0.33333f,
                           0.375f,  0.5f,     0.66667f, 0.75f,    1.0f,  1.33333f,
                           1.5f,    2.0f,     3.0f,     4.0f,     8.0f};
  const char* names[17] = {"1/64", "1/32T", "1/32", "1/16T", "1/16", "1/8T", "1/16D", "1/8", "1/4T",
                           "1/8D", "1/4",   "1/2T", "1/4D",  "1/2",  "1/2D", "1/1",   "2/1"};
  for (size_t i = 0; i < 17; ++i) {
    EXPECT_EQ(DivisionTable[i].beats, beats[i]) << i;
    EXPECT_STREQ(DivisionTable[i].name, names[i]);
  }
}

// Every parameter carries its description; Tweak and Tweez carry one note
// per model, from the notes table, whose rows are the models in order.
TEST(Construction, ControlsCarryTheirDescriptionsAndModelNotes) {
  Orvel9 fx;
  for (size_t m = 0; m < ModelTable.size(); ++m) EXPECT_STREQ(kModelNotes[m].name, ModelTable[m]);
  for (int32_t k = 0; k < fx.numParams(); ++k) {
    const kiv::ParamSpec& spec = fx.params[static_cast<size_t>(k)];
    EXPECT_FALSE(spec.description.empty()) << spec.id;
    const bool perModel = k == kParamTweak || k == kParamTweez;
    // `notesFor` holds the index of the parameter whose value picks the note, here the model; -1
    // means there are no notes.
    EXPECT_EQ(spec.notesFor, perModel ? kParamModel : -1) << spec.id;
    ASSERT_EQ(spec.notes.size(), perModel ? ModelTable.size() : 0u) << spec.id;
  }
  const std::string tweez = kiv::describeParam(fx.params, kParamTweez);
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // "begins with".
  EXPECT_EQ(tweez.rfind(fx.params[kParamTweez].description + "\nTube Echo: ", 0), 0u) << tweez;
  // The leading newline requires the last model's note to start a line of its own.
  EXPECT_NE(tweez.find("\nAuto-Vol: " + std::string(kModelNotes[kModelAutoVol].tweez)),
            std::string::npos);
  // An index past the last parameter gives an empty text.
  EXPECT_EQ(kiv::describeParam(fx.params, 99), "");
}

TEST(Construction, DefaultsShowAndMapAsTheHostSeesThem) {
  Orvel9 fx;
  EXPECT_EQ(fx.paramDisplayText(kParamModel), "Tape Echo");
  EXPECT_EQ(fx.paramDisplayText(kParamSync), "On");
  EXPECT_EQ(fx.paramDisplayText(kParamDiv), "1/8");
  EXPECT_EQ(fx.paramDisplayText(kParamTime), "380");
  EXPECT_EQ(fx.paramDisplayText(kParamOutput), "0.0");
  // Choices map evenly over their range: the default row 7 of 0..16 gives 7 / 16 = 0.4375.
  EXPECT_FLOAT_EQ(fx.getParamNormalized(kParamDiv), 0.4375f);
  EXPECT_FLOAT_EQ(fx.getParamNormalized(kParamModel),
                  static_cast<float>(kModelTapeEcho) / static_cast<float>(kModelCount - 1));
  // "time" is logarithmic: 380 ms sits at ln 19 / ln 125.
  EXPECT_NEAR(fx.getParamNormalized(kParamTime), std::log(19.0) / std::log(125.0), 1e-5);
}

using engine_test::kPrograms;
using engine_test::ProgramRow;

TEST(Construction, FactoryProgramsHoldEveryValue) {
  const Orvel9 fx;
  ASSERT_EQ(fx.programs.size(), 16u);
  for (size_t p = 0; p < 16; ++p) {
    SCOPED_TRACE(kPrograms[p].name);
    EXPECT_EQ(fx.programs[p].name, kPrograms[p].name);
    ASSERT_EQ(fx.programs[p].values.size(), 9u);
    // The stored plain values are compared exactly; reading them back through a parameter, as the
    // next test does, needs a tolerance.
    for (size_t k = 0; k < 9; ++k) EXPECT_EQ(fx.programs[p].values[k], kPrograms[p].values[k]);
  }
}

TEST(Construction, SelectingEachProgramSetsEveryParameter) {
  Orvel9 fx;
  // Every program in turn, then the first again: each selection rewrites all
  // nine parameters, whatever the previous program left.
  const int order[] = {1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0};
  for (int p : order) {
    SCOPED_TRACE(kPrograms[p].name);
    // Cleared before each selection, so a true flag afterwards can only come from this
    // `selectProgram` call.
    fx.resetPending.store(false);
    fx.selectProgram(p);
    EXPECT_EQ(fx.currentProgram, p);
    EXPECT_TRUE(fx.resetPending.load());
    for (int32_t k = 0; k < 9; ++k) {
      EXPECT_NEAR(fx.getParamPlain(k), kPrograms[p].values[k], 1e-3f) << fx.params[k].id;
    }
  }
  fx.selectProgram(1);
  EXPECT_EQ(fx.paramDisplayText(kParamModel), "Tube Echo");
  EXPECT_EQ(fx.paramDisplayText(kParamDiv), "1/16");
  fx.selectProgram(0);
  EXPECT_EQ(fx.paramDisplayText(kParamDiv), "1/8D");
  EXPECT_EQ(fx.paramDisplayText(kParamSync), "On");
}

TEST(Construction, WritesNothingToStandardError) {
  // The effect is created and destroyed inside the lambda, so output from its destructor would be
  // caught as well.
  std::string text = captureStderr([] { Orvel9 fx; });
  EXPECT_EQ(text, "");
}

// An effect with a chosen number of parameters, to exercise the check the
// constructor runs.
class CountedEffect : public kiv::Plugin {
 public:
  // Only the ids are set, since the check under test is about the number of parameters.
  explicit CountedEffect(int count) {
    for (int i = 0; i < count; ++i) {
      kiv::ParamSpec spec;
      spec.id = "p" + std::to_string(i);
      addParameter(spec);
    }
  }
  void process(kiv::ProcessBlock&) override {}
};

TEST(Construction, ParameterCountCheckWarnsOnceForAWrongCount) {
  struct Case {
    int count;
    bool ok;
    const char* text;
  };
  // One too few, one too many, and the right count. The whole text is compared, so a warning
  // printed twice would fail.
  const Case cases[] = {
      {8, false, "[plugin] ORVEL-9: parameter count mismatch\n"},
      {10, false, "[plugin] ORVEL-9: parameter count mismatch\n"},
      {9, true, ""},
  };
  for (const Case& c : cases) {
    CountedEffect fx(c.count);
    // Starts as the opposite of the expected answer, so the test fails if the lambda never runs.
    bool ok = !c.ok;
    const std::string text = captureStderr([&] { ok = checkParameterCount(fx); });
    EXPECT_EQ(ok, c.ok) << c.count;
    EXPECT_EQ(text, c.text) << c.count;
    // The check only reports: a wrong count leaves the parameters as they were.
    EXPECT_EQ(fx.numParams(), c.count);
  }
}

}  // namespace
