// Parameter descriptors: the mappings, display texts, parsing and the writes
// of the parameter store.
#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "test_effects.h"

namespace kiv::test {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::nanf("");

// Logarithmic mapping: plain = 20 * 125^n, since 2500 / 20 = 125. The middle, n = 0.5, gives about
// 223.607, and 380 lies at ln 19 / ln 125, about 0.6098.
ParamSpec logTime() { return floatParam("time", 20.0f, 2500.0f, 380.0f, 1.0f, true, 0); }
ParamSpec linearDb() { return floatParam("level", -12.0f, 6.0f, 0.0f, 1.0f, false, 1); }
// With skew 2 the plain value is 100 * n^(1/2): 0.25 gives 50, and the way back squares 50 / 100
// to 0.25.
ParamSpec skewed() { return floatParam("skewed", 0.0f, 100.0f, 0.0f, 2.0f); }
// min is larger than max on purpose. The mapping runs downwards, 10 + 0.25 * (0 - 10) = 7.5, and
// clamping has to work on the normalised value, because a plain clamp between min and max would
// have its bounds swapped.
ParamSpec reversed() { return floatParam("reversed", 10.0f, 0.0f, 0.0f); }

// One row of a mapping table. The input is a normalised value in the ToPlain table and a plain
// value in the ToNormalized table; checkCases is told which.
struct MapCase {
  const char* what;
  ParamSpec spec;
  float input;
  float expected;
  float tolerance;  // 0: exact
};

// Applies one direction of the mapping to each row. EXPECT rather than ASSERT lets the remaining
// rows run after a failure, and the label and input in the message identify the row.
void checkCases(const std::vector<MapCase>& cases, bool toPlain) {
  for (const MapCase& c : cases) {
    const float got = toPlain ? c.spec.toPlain(c.input) : c.spec.toNormalized(c.input);
    // Exact rows use ==, so a last-bit change in a linear mapping fails. Negative and positive
    // zero still count as equal.
    if (c.tolerance == 0.0f) {
      EXPECT_EQ(got, c.expected) << c.what << " (input " << c.input << ")";
    } else {
      EXPECT_NEAR(got, c.expected, c.tolerance) << c.what << " (input " << c.input << ")";
    }
  }
}

TEST(ParamMapping, ToPlain) {
  // A logarithmic mapping needs the ratio max / min, which does not exist for min 0. The flag is
  // then ignored and the skew applies, so 0.25 gives 50.
  ParamSpec logZeroMin = floatParam("logZero", 0.0f, 100.0f, 0.0f, 2.0f, true);
  // Inputs behave as if clamped to 0..1, then mapped, then rounded for the stepped kinds, with NaN
  // taken as 0. A choice maps onto its last index, so 0.5 of 15 entries is 0.5 * 14 = 7. Lists
  // with one entry or none give 0.
  checkCases(
      {
          {"log 20..2500 middle", logTime(), 0.5f, 223.6068f, 1e-3f},
          {"log 20..2500 ends", logTime(), 1.0f, 2500.0f, 1e-3f},
          {"linear -12..6 middle", linearDb(), 0.5f, -3.0f, 0},
          {"linear below 0 clamps", linearDb(), -0.5f, -12.0f, 0},
          {"linear above 1 clamps", linearDb(), 1.5f, 6.0f, 0},
          {"linear +inf", linearDb(), kInf, 6.0f, 0},
          {"linear -inf", linearDb(), -kInf, -12.0f, 0},
          {"linear NaN reads as 0", linearDb(), kNaN, -12.0f, 0},
          {"skew 2", skewed(), 0.25f, 50.0f, 1e-4f},
          {"log with min 0 is the skew mapping", logZeroMin, 0.25f, 50.0f, 1e-4f},
          {"reversed range", reversed(), 0.25f, 7.5f, 0},
          {"int 0..10 rounds 2.5 up", intParam("i", 0, 10, 0), 0.25f, 3.0f, 0},
          {"int -5..5 rounds -2.5 away from zero", intParam("i", -5, 5, 0), 0.25f, -3.0f, 0},
          {"int above 1 clamps", intParam("i", 0, 10, 0), 1.5f, 10.0f, 0},
          {"int min == max", intParam("i", 3.4f, 3.4f, 0), 0.7f, 3.0f, 0},
          {"float min == max", floatParam("f", 3.4f, 3.4f, 0), 0.7f, 3.4f, 0},
          {"choice of 15 middle", choiceParamOf(15), 0.5f, 7.0f, 0},
          {"choice of 3 rounds 0.5 up", choiceParamOf(3), 0.25f, 1.0f, 0},
          {"choice below 0", choiceParamOf(3), -0.5f, 0.0f, 0},
          {"choice above 1", choiceParamOf(3), 1.5f, 2.0f, 0},
          {"choice of 1", choiceParamOf(1), 1.0f, 0.0f, 0},
          {"choice of none", choiceParamOf(0), 0.8f, 0.0f, 0},
          {"bool at 0.5", boolParam("b", 0), 0.5f, 1.0f, 0},
          {"bool below 0.5", boolParam("b", 0), 0.4999f, 0.0f, 0},
      },
      true);
}

TEST(ParamMapping, ToNormalized) {
  // Plain inputs outside the range end at 0 or 1. Equal min and max give 0, since dividing by the
  // range would divide by zero. A choice is not rounded on the way in: 1.5 of a last index 2 is
  // stored as 0.75. A bool does snap to 0 or 1.
  checkCases(
      {
          {"log 20..2500 at 380", logTime(), 380.0f, 0.609828f, 1e-5f},
          {"log above max", logTime(), 5000.0f, 1.0f, 0},
          {"log below min", logTime(), 1.0f, 0.0f, 0},
          {"log +inf", logTime(), kInf, 1.0f, 0},
          {"log NaN", logTime(), kNaN, 0.0f, 0},
          {"skew 2", skewed(), 50.0f, 0.25f, 1e-6f},
          {"linear -12..6", linearDb(), -3.0f, 0.5f, 0},
          {"linear -inf", linearDb(), -kInf, 0.0f, 0},
          {"reversed range", reversed(), 7.5f, 0.25f, 0},
          {"reversed range beyond", reversed(), 20.0f, 0.0f, 0},
          {"int 0..10", intParam("i", 0, 10, 0), 3.0f, 0.3f, 1e-7f},
          {"int min == max", intParam("i", 4, 4, 0), 4.0f, 0.0f, 0},
          {"float min == max", floatParam("f", 4, 4, 0), 9.0f, 0.0f, 0},
          {"choice of 15", choiceParamOf(15), 7.0f, 0.5f, 0},
          {"choice not rounded first", choiceParamOf(3), 1.5f, 0.75f, 0},
          {"choice beyond last", choiceParamOf(3), 7.0f, 1.0f, 0},
          {"choice NaN", choiceParamOf(3), kNaN, 0.0f, 0},
          {"choice of 1", choiceParamOf(1), 0.0f, 0.0f, 0},
          {"choice of none", choiceParamOf(0), 3.0f, 0.0f, 0},
          {"bool at 0.5", boolParam("b", 0), 0.5f, 1.0f, 0},
          {"bool below 0.5", boolParam("b", 0), 0.49f, 0.0f, 0},
      },
      false);
}

// Only float parameters can be checked this way. A choice of three loses the position by rounding:
// 0.3 maps to 0.6, shows as 1 and comes back as 0.5.
TEST(ParamMapping, FloatMappingsInvertEachOther) {
  const std::vector<ParamSpec> specs = {logTime(), linearDb(), skewed(), reversed(),
                                        floatParam("s", -1.0f, 1.0f, 0.0f, 0.5f)};
  for (const ParamSpec& spec : specs) {
    // The 101 steps include both ends, where the logarithm and the power functions meet the
    // clamping.
    for (int i = 0; i <= 100; ++i) {
      const float n = static_cast<float>(i) / 100.0f;
      EXPECT_NEAR(spec.toNormalized(spec.toPlain(n)), n, 2e-6f) << spec.id << " at " << n;
    }
  }
}

TEST(ParamMapping, LinearAndIntUseOneFusedStep) {
  // min + c*(max-min) with one rounding: the fused result differs from the
  // two-step one for these operands.
  const float c = 0.003f, min = 0.1f, max = 1000.7f;
  const float fused = std::fma(c, max - min, min);
  // volatile forces the product to be rounded and stored as a float. Without it the compiler could
  // merge the multiplication with the addition below into a fused step, and the two results would
  // no longer differ.
  volatile float product = c * (max - min);
  // Guards the test itself: with operands for which both ways round alike, the comparison below
  // would pass for either implementation.
  ASSERT_NE(fused, product + min) << "operands do not tell the two apart";
  EXPECT_EQ(floatParam("f", min, max, 0).toPlain(c), fused);
}

struct TextCase {
  ParamSpec spec;
  float plain;
  const char* expected;
};

// formatValue takes a plain value and does not clamp it to the parameter's range: 1234.5678 is
// printed although max is 100, and 380 although the int ends at 10. Only choice indexes are held
// within the list.
TEST(ParamText, FormatValue) {
  ParamSpec dec2 = floatParam("f", -100, 100, 0, 1, false, 2);
  ParamSpec dec1 = floatParam("f", -100, 100, 0, 1, false, 1);
  ParamSpec dec0 = floatParam("f", -100, 1000, 0, 1, false, 0);
  ParamSpec int10 = intParam("i", 0, 10, 0);
  ParamSpec choices15 = choiceParamOf(15);
  // Three rounding rules meet here. Floats round as printf does, so 2.5 becomes "2"; ints and
  // choices round halves away from zero, so 2.5 becomes "3" and 6.5 picks c7. Ints then saturate
  // at the 32-bit limits. A float text that rounds to zero loses its minus sign: -0.004 gives
  // "0.00", but -0.006 gives "-0.01".
  const std::vector<TextCase> cases = {
      {dec2, -0.004f, "0.00"},
      {dec2, -0.006f, "-0.01"},
      {dec2, -0.0f, "0.00"},
      {dec2, 1234.5678f, "1234.57"},
      {dec1, -12.0f, "-12.0"},
      {dec0, 380.0f, "380"},
      {dec0, -0.4f, "0"},
      {dec0, 2.5f, "2"},  // printf rounds the exact binary value, halves to even
      {dec2, FLT_MAX, "340282346638528859811704183484516925440.00"},
      {dec2, kInf, "inf"},
      {dec2, -kInf, "-inf"},
      {int10, 2.5f, "3"},
      {int10, -2.5f, "-3"},
      {int10, 380.4f, "380"},
      {int10, 3e9f, "2147483647"},
      {int10, -3e9f, "-2147483648"},
      {int10, kInf, "2147483647"},
      {choices15, 20.0f, "c14"},
      {choices15, -3.0f, "c0"},
      {choices15, 6.5f, "c7"},
      {choices15, 1e30f, "c14"},
      {choiceParamOf(0), 0.0f, ""},
      {boolParam("b", 0), 0.5f, "On"},
      {boolParam("b", 0), 0.49f, "Off"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(c.spec.formatValue(c.plain), c.expected) << "plain " << c.plain;
  }
}

TEST(ParamText, FloatTextMatchesPrintfInTheCLocale) {
  // The reference texts come from snprintf, which follows the process locale, so a locale left
  // behind by another test has to stop this one.
  ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  const float values[] = {0.0f,  -0.0f,   0.125f, -0.125f, 0.5f,   1.5f,     2.5f,
                          -2.5f, 0.35f,   0.1f,   1e-5f,   -1e-5f, 123.456f, 99.995f,
                          1e10f, -3.3e7f, 1e-38f, FLT_MIN, 7.0f,   1.005f,   1000.7f};
  // Starts at -1 because printf treats a negative precision as if none were given and prints six
  // decimals; formatValue must do the same.
  for (int32_t decimals = -1; decimals <= 12; ++decimals) {
    ParamSpec spec = floatParam("f", -1e30f, 1e30f, 0.0f, 1.0f, false, decimals);
    for (float v : values) {
      // Large enough for the table: the longest text is 1e10 with 12 decimals, 11 + 1 + 12 = 24
      // characters.
      char expected[64];
      std::snprintf(expected, sizeof expected, "%.*f", static_cast<int>(decimals),
                    static_cast<double>(v));
      std::string reference = expected;
      // formatValue never shows a negative zero, so the reference drops the sign when only zeros
      // and the point follow it: -0.125 with no decimals is "-0" in printf and "0" here.
      if (reference[0] == '-' && reference.find_first_not_of("0.", 1) == std::string::npos) {
        reference.erase(0, 1);
      }
      EXPECT_EQ(spec.formatValue(v), reference) << v << " with " << decimals << " decimals";
    }
  }
}

TEST(ParamText, LongFloatTextIsCutAt63Characters) {
  // The full text would have 102 characters, "0." and 100 decimals. What remains is "0.5" and 60
  // zeros, 63 in all.
  ParamSpec spec = floatParam("f", 0, 1, 0, 1, false, 100);
  const std::string text = spec.formatValue(0.5f);
  EXPECT_EQ(text, "0.5" + std::string(60, '0'));
  // The largest 32-bit precision must neither overflow a length calculation nor produce a longer
  // text.
  ParamSpec huge = floatParam("f", 0, 1, 0, 1, false, 2147483647);
  EXPECT_EQ(huge.formatValue(0.5f).size(), 63u);
}

// One parsing row. When accepted is false, expected is not used, and the test checks instead that
// the output was left alone.
struct ParseCase {
  ParamSpec spec;
  const char* text;
  bool accepted;
  float expected;
};

TEST(ParamText, ParseValue) {
  ParamSpec boolean = boolParam("b", 0);
  // The repeated "1/8" stands at index 1 and index 3; the search has to return 1.
  ParamSpec divisions = choiceParam("div", {"1/4", "1/8", "Off", "1/8"});
  ParamSpec time = logTime();
  // Each kind has its own rule. A bool knows four exact words and otherwise reads a number. A
  // choice accepts only an exact name, so "3" is refused although it would be a valid index. The
  // numeric kinds skip leading blanks and read the longest number, ignoring what follows, and
  // refuse NaN. Nothing is clamped or rounded: 5000 passes for a range that ends at 2500, because
  // the store clamps when it writes.
  const std::vector<ParseCase> cases = {
      {boolean, "on", true, 1.0f},
      {boolean, "On", true, 1.0f},
      {boolean, "off", true, 0.0f},
      {boolean, "Off", true, 0.0f},
      {boolean, "ON", false, 0},
      {boolean, "oN", false, 0},
      {boolean, "OFF", false, 0},
      {boolean, "on ", false, 0},
      {boolean, "1", true, 1.0f},
      {boolean, "0.7", true, 0.7f},
      {divisions, "1/8", true, 1.0f},  // the first of two equal names
      {divisions, "Off", true, 2.0f},
      {divisions, "off", false, 0},
      {divisions, "3", false, 0},
      {divisions, "", false, 0},
      {choiceParamOf(0), "c0", false, 0},
      {time, "abc", false, 0},
      {time, "", false, 0},
      {time, "   ", false, 0},
      {time, "  2.5x", true, 2.5f},
      {time, "12ms", true, 12.0f},
      {time, "\t+380", true, 380.0f},
      {time, "-1e2", true, -100.0f},
      {time, "0x1p3", true, 8.0f},
      {time, "1,5", true, 1.0f},
      {time, "5000", true, 5000.0f},
      {time, "inf", true, kInf},
      {time, "-infinity", true, -kInf},
      {time, "1e400", true, kInf},
      {time, "3.4028235e38", true, FLT_MAX},  // above FLT_MAX but rounds to it
      {time, "3.4028236e38", true, kInf},
      {time, "nan", false, 0},
      {time, "-NAN(123)", false, 0},
      {intParam("i", 0, 10, 0), "7.6", true, 7.6f},  // not rounded here
  };
  for (const ParseCase& c : cases) {
    // A marker that no row expects, so any write during a refused parse is noticed.
    float plain = -777.0f;
    const bool accepted = c.spec.parseValue(c.text, plain);
    EXPECT_EQ(accepted, c.accepted) << "text \"" << c.text << "\"";
    if (accepted && c.accepted) {
      EXPECT_EQ(plain, c.expected) << "text \"" << c.text << "\"";
    } else {
      EXPECT_EQ(plain, -777.0f) << "a failed parse leaves the output alone";
    }
  }
  float plain = 0;
  // A null text is refused like an unreadable one, without being dereferenced.
  EXPECT_FALSE(time.parseValue(nullptr, plain));
}

TEST(ParamText, TextsDoNotFollowTheProcessLocale) {
  ParamSpec dec2 = floatParam("f", -1e6f, 1e6f, 0, 1, false, 2);
  ParamSpec dec3 = floatParam("f", -1e6f, 1e6f, 0, 1, false, 3);
  ParamSpec boolean = boolParam("b", 0);
  DecimalCommaLocale guard;
  // Confirms that the comma really is in force; otherwise everything below would pass without
  // testing anything.
  ASSERT_NO_FATAL_FAILURE(expectDecimalComma(guard));
  EXPECT_EQ(dec2.formatValue(1234.5f), "1234.50");
  // -0.0625 is exact in binary and lies halfway between two texts, so the even last digit wins:
  // -0.062, not -0.063.
  EXPECT_EQ(dec3.formatValue(-0.0625f), "-0.062");
  EXPECT_EQ(dec2.formatValue(-0.001f), "0.00");
  float plain = 0;
  ASSERT_TRUE(dec2.parseValue("2.5", plain));
  EXPECT_EQ(plain, 2.5f);
  // A parser that followed the locale would read 2.5 here.
  ASSERT_TRUE(dec2.parseValue("2,5", plain));
  EXPECT_EQ(plain, 2.0f);  // the comma ends the number, as in the C locale
  ASSERT_TRUE(dec2.parseValue("  -1.25e1dB", plain));
  EXPECT_EQ(plain, -12.5f);
  ASSERT_TRUE(boolean.parseValue("0.7", plain));
  EXPECT_EQ(plain, 0.7f);
  EXPECT_FALSE(dec2.parseValue("nan", plain));
}

TEST(ParamSpecBuilders, MakeChoiceParamTakesTheNames) {
  std::vector<std::string> names = {"Off", "On", "Auto"};
  const ParamSpec spec = makeChoiceParam("sync", "Sync", names, 1);
  // The names are moved out, not copied: the caller's vector must be a modifiable variable and is
  // empty afterwards.
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(spec.kind, ParamKind::Choice);
  EXPECT_EQ(spec.id, "sync");
  EXPECT_EQ(spec.name, "Sync");
  EXPECT_EQ(spec.unit, "");
  EXPECT_EQ(spec.choices, (std::vector<std::string>{"Off", "On", "Auto"}));
  EXPECT_EQ(spec.min, 0.0f);
  // The last index, three names minus one; the plain value of a choice is its index.
  EXPECT_EQ(spec.max, 2.0f);
  EXPECT_EQ(spec.defaultValue, 1.0f);
  EXPECT_EQ(spec.skew, 1.0f);
  EXPECT_FALSE(spec.logScale);
  EXPECT_EQ(spec.decimals, 2);
  EXPECT_TRUE(spec.automatable);

  std::vector<std::string> none;
  // An empty list must give 0, not the -1 that size minus one would suggest.
  EXPECT_EQ(makeChoiceParam("x", "X", none, 0).max, 0.0f);
}

TEST(ParamSpecBuilders, KindNames) {
  EXPECT_STREQ(paramKindName(ParamKind::Float), "float");
  EXPECT_STREQ(paramKindName(ParamKind::Int), "int");
  EXPECT_STREQ(paramKindName(ParamKind::Bool), "bool");
  EXPECT_STREQ(paramKindName(ParamKind::Choice), "choice");
  // Values just outside the enumerators on either side fall back to "float", the text the JSON
  // descriptor also shows for an unknown kind.
  EXPECT_STREQ(paramKindName(static_cast<ParamKind>(4)), "float");
  EXPECT_STREQ(paramKindName(static_cast<ParamKind>(-1)), "float");
}

// --- the parameter store ---

class ParamStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // addParameter returns the new index, and the tests use these members instead of literal
    // numbers.
    time = fx.addParameter(logTime());
    count = fx.addParameter(intParam("count", 0, 1000, 10));
    mode = fx.addParameter(choiceParamOf(3));
  }
  // Reads the stored normalised value directly from its atomic cell, so a test can tell what was
  // stored from what the getters make of it.
  float cell(int32_t index) const { return fx.paramValues[static_cast<size_t>(index)]->load(); }
  RecordingEffect fx;
  int32_t time = -1, count = -1, mode = -1;
};

TEST_F(ParamStore, RegistrationStartsAtTheDefaultWithoutAHook) {
  EXPECT_EQ(time, 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(fx.numParams(), 3);
  ASSERT_EQ(fx.paramValues.size(), fx.params.size());
  EXPECT_NEAR(fx.getParamNormalized(time), 0.609828f, 1e-5f);
  EXPECT_NEAR(fx.getParamPlain(time), 380.0f, 1e-3f);
  EXPECT_EQ(fx.getParamPlain(count), 10.0f);
  EXPECT_TRUE(fx.hookCalls.empty());

  // Cells never move, however many parameters follow.
  std::atomic<float>* first = fx.paramValues[0];
  for (int i = 0; i < 100; ++i) fx.addParameter(floatParam("more", 0, 1, 0.5f));
  EXPECT_EQ(fx.paramValues[0], first);
  // Three parameters from SetUp plus 100 more make 102 the last index.
  EXPECT_EQ(fx.getParamNormalized(102), 0.5f);
}

TEST_F(ParamStore, SetNormalizedClampsAndTellsTheEffectThePlainValue) {
  struct Case {
    float written;
    float stored;
  };
  for (const Case& c : std::vector<Case>{
           {0.25f, 0.25f}, {1.5f, 1.0f}, {-0.5f, 0.0f}, {kInf, 1.0f}, {-kInf, 0.0f}}) {
    fx.hookCalls.clear();
    fx.setParamNormalized(count, c.written);
    EXPECT_EQ(cell(count), c.stored) << "written " << c.written;
    // The hook receives the plain value derived from the clamped store, not from the written
    // number: 1.5 is stored as 1 and reported as 1000, and 0.25 as 250.
    EXPECT_EQ(fx.hookCalls, (std::vector<HookCall>{{count, std::round(c.stored * 1000.0f)}}));
  }
}

TEST_F(ParamStore, SetPlainStoresTheMappedValueAndHooksTheRoundedResult) {
  // Stored as about 0.3804, unrounded; rounding happens on the way back to plain, so the hook sees
  // 380.
  fx.setParamPlain(count, 380.4f);
  EXPECT_EQ(fx.hookCalls, (std::vector<HookCall>{{count, 380.0f}}));
  fx.setParamPlain(time, 5000.0f);
  EXPECT_EQ(cell(time), 1.0f);
  fx.setParamPlain(time, -kInf);
  EXPECT_EQ(cell(time), 0.0f);
  // 1.6 / 2 is stored as 0.8, which maps back to 1.6 and rounds to choice 2.
  fx.setParamPlain(mode, 1.6f);
  EXPECT_EQ(fx.getParamPlain(mode), 2.0f);
  EXPECT_EQ(fx.hookCalls.back(), (HookCall{mode, 2.0f}));
}

TEST_F(ParamStore, NaNAndInvalidIndexesChangeNothing) {
  // Connected so that a wrongly sent notification would show up in hostLog; without a host the
  // last check could not fail.
  fx.connectHost();
  // Moves the parameter away from its default, so that a NaN write that reset it would be noticed
  // as well. The hook call this causes is cleared before the checks begin.
  fx.setParamNormalized(time, 0.3f);
  fx.hookCalls.clear();
  std::vector<float> before;
  for (int32_t i = 0; i < fx.numParams(); ++i) before.push_back(cell(i));

  fx.setParamNormalized(time, kNaN);
  fx.setParamPlain(time, kNaN);
  fx.setParamPlainAndNotify(time, kNaN);
  // One below the range, the first index past the end, and one far beyond it. Writes are ignored
  // and the read answers 0.
  for (int32_t bad : {-1, fx.numParams(), 1 << 30}) {
    fx.setParamNormalized(bad, 0.5f);
    fx.setParamPlain(bad, 1.0f);
    fx.setParamPlainAndNotify(bad, 1.0f);
    EXPECT_EQ(fx.getParamNormalized(bad), 0.0f);
  }
  for (int32_t i = 0; i < fx.numParams(); ++i) EXPECT_EQ(cell(i), before[i]) << "param " << i;
  EXPECT_TRUE(fx.hookCalls.empty());
  EXPECT_TRUE(fx.hostLog.empty());
}

TEST_F(ParamStore, SetPlainAndNotifyReportsOnlyChanges) {
  fx.connectHost();
  fx.setParamPlainAndNotify(count, 10.0f);  // already showing 10
  EXPECT_TRUE(fx.hookCalls.empty());
  EXPECT_TRUE(fx.hostLog.empty());

  fx.setParamPlainAndNotify(count, 250.0f);
  EXPECT_EQ(fx.hookCalls, (std::vector<HookCall>{{count, 250.0f}}));
  // The host gets the normalised value, 250 / 1000 = 0.25, while the hook above gets the plain
  // 250.
  EXPECT_EQ(fx.hostLog, (std::vector<HostMessage>{{kHostAutomate, count, 0, nullptr, 0.25f}}));

  // The comparison is with the exact plain value: 250.2 is a change even
  // though an int parameter shows it as 250 again.
  fx.setParamPlainAndNotify(count, 250.2f);
  EXPECT_EQ(fx.hookCalls.size(), 2u);
  EXPECT_EQ(fx.hostLog.size(), 2u);

  // Without a host the write happens, nothing is sent.
  RecordingEffect alone;
  alone.addParameter(intParam("count", 0, 1000, 10));
  alone.setParamPlainAndNotify(0, 20.0f);
  EXPECT_EQ(alone.getParamPlain(0), 20.0f);
  // The effect's own hook does not depend on a host being connected.
  EXPECT_EQ(alone.hookCalls.size(), 1u);
  EXPECT_TRUE(alone.hostLog.empty());
}

TEST_F(ParamStore, DisplayTextUsesTheOverrideFirst) {
  EXPECT_EQ(fx.paramDisplayText(time), "380");
  EXPECT_EQ(fx.paramDisplayText(mode), "c0");
  fx.overrideIndex = count;
  // The override answers for this index only. The parameter checked next still gets the text of
  // formatValue, so an effect can replace single texts and leave the others alone.
  EXPECT_EQ(fx.paramDisplayText(count), "custom 10");
  EXPECT_EQ(fx.paramDisplayText(time), "380");
}

}  // namespace
}  // namespace kiv::test
