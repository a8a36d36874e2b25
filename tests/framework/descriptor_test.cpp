// The 'KIvs' request: the JSON descriptor (exact text, escaping, numbers,
// well-formedness) and the all-values exchange.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "test_effects.h"

namespace kiv::test {
namespace {

// Must stay exactly 40 characters: ExactTextOfASmallEffect asserts the length. The expected JSON
// carries the name whole, so a descriptor that cut long names would fail there.
const char kFortyChars[] = "Steps of the quantised echo in semitones";

// A small effect whose texts need every escaping rule and whose numbers need
// every form of "%.9g".
class JsonEffect : public RecordingEffect {
 public:
  // The order of the addParameter calls fixes the indexes 0 to 3, which the program values and the
  // expected JSON below both rely on. Changing anything here means changing kJsonEffectText too.
  JsonEffect() {
    name = "Q\"uote\\Back";
    vendor = "V\tT";
    // The sign tells two number formats apart: uniqueId is written as unsigned 32-bit, so -2
    // becomes 4294967294, while version keeps its sign and stays -3.
    uniqueId = -2;
    version = -3;
    isInstrument = true;
    // Index 0 must already count as set: the descriptor says "mpe":true here, and false for a
    // plain RecordingEffect.
    mpeEnabledParam = 0;
    numInputs = 1;

    // 0.1f and 0.05f have no exact binary form, so nine digits expose their rounding as
    // 0.100000001 and 0.0500000007.
    ParamSpec mix = floatParam("mix", 0.0f, 0.1f, 0.05f, 1.0f, false, 1);
    mix.name = "Mix \xC3\xBC";  // UTF-8 passes through
    mix.unit = "%";
    addParameter(mix);
    addParameter(makeChoiceParam("div", "Div", divisions, 1));
    ParamSpec steps = intParam("steps", -12, 12, 0);
    steps.name = kFortyChars;
    addParameter(steps);
    // Covers the exponent forms and a plain whole number at once: 9.99999975e-06, 1e+10 and 2500.
    ParamSpec odd = floatParam("odd", 1e-5f, 1e10f, 2500.0f, 0.35f, true, 0);
    // A value outside the enumerators; the descriptor must fall back to "float" for it.
    odd.kind = static_cast<ParamKind>(7);
    odd.name = "Line\nfeed";
    addParameter(odd);

    // Pairs of parameter index and plain value. The -3 differs from the default 0 of "steps", so
    // the JSON shows whether the program's own value was used.
    const ProgramValue values[] = {{0, 0.05f}, {1, 1.0f}, {2, -3.0f}, {3, 2500.0f}};
    addProgram("A \"B\"\tC", values, 4);
    // With no pairs given, the program takes each parameter's default, which gives 0.0500000007,
    // 1, 0, 2500 in the JSON.
    addProgram("Empty", nullptr, 0);
  }
  // Ready before the constructor body runs, although declared after it. makeChoiceParam then
  // empties this vector, so the strings to compare against are those in params[1].choices.
  std::vector<std::string> divisions = {"1/8", "Tab\there", "ctl\x01\x7f"};
};

// Requests the JSON (type 1), checks the returned pointer and length, and returns a copy that
// stays valid when a later request rebuilds the text.
std::string describe(Plugin& fx) {
  char* text = nullptr;
  const int32_t length = fx.descriptorRequest(1, &text);
  EXPECT_NE(text, nullptr);
  // The ASSERT macros need a void function, so this one continues after a failed EXPECT and has to
  // leave before strlen reads a null pointer.
  if (text == nullptr) return std::string();
  // The length excludes the terminator. A raw zero byte in the text would make strlen come out
  // shorter and fail here.
  EXPECT_EQ(static_cast<size_t>(length), std::strlen(text));
  // Compares addresses, not characters: the caller gets a pointer into the effect's own jsonText
  // and must not free it.
  EXPECT_EQ(text, fx.jsonText.c_str());
  return std::string(text, static_cast<size_t>(length));
}

// Raw literals process no escapes, so the backslashes here are those of the JSON itself. The UTF-8
// pair and byte 0x7F therefore sit in ordinary literals between the raw pieces; both are expected
// unescaped.
const char kJsonEffectText[] =
    R"({"sdkTools":1,"name":"Q\"uote\\Back","vendor":"V\u0009T","uniqueId":4294967294,)"
    R"("version":-3,"isInstrument":true,"mpe":true,"numInputs":1,"numOutputs":2,"params":[)"
    R"({"index":0,"id":"mix","name":"Mix )"
    "\xC3\xBC"
    R"(","unit":"%","kind":"float","min":0,"max":0.100000001,"default":0.0500000007,)"
    R"("skew":1,"log":false,"decimals":1,"choices":[]},)"
    R"({"index":1,"id":"div","name":"Div","unit":"","kind":"choice","min":0,"max":2,)"
    R"("default":1,"skew":1,"log":false,"decimals":2,)"
    R"("choices":["1/8","Tab\u0009here","ctl\u0001)"
    "\x7f"
    R"("]},)"
    R"({"index":2,"id":"steps","name":"Steps of the quantised echo in semitones","unit":"",)"
    R"("kind":"int","min":-12,"max":12,"default":0,"skew":1,"log":false,"decimals":2,)"
    R"("choices":[]},)"
    R"({"index":3,"id":"odd","name":"Line\u000afeed","unit":"","kind":"float",)"
    R"("min":9.99999975e-06,"max":1e+10,"default":2500,"skew":0.349999994,"log":true,)"
    R"("decimals":0,"choices":[]}],)"
    R"("programs":[{"name":"A \"B\"\u0009C","values":[0.0500000007,1,-3,2500]},)"
    R"({"name":"Empty","values":[0.0500000007,1,0,2500]}]})";

TEST(Descriptor, ExactTextOfASmallEffect) {
  JsonEffect fx;
  ASSERT_EQ(std::strlen(kFortyChars), 40u);
  EXPECT_EQ(describe(fx), kJsonEffectText);
}

// Lists without entries must still appear as [], and the expected text pins the identity an effect
// has when its constructor sets nothing.
TEST(Descriptor, EmptyListsAndTheDefaultIdentity) {
  RecordingEffect fx;
  EXPECT_EQ(describe(fx),
            R"({"sdkTools":1,"name":"","vendor":"","uniqueId":0,)"
            R"("version":1000,"isInstrument":false,"mpe":false,"numInputs":2,"numOutputs":2,)"
            R"("params":[],"programs":[]})");
}

TEST(Descriptor, IsWellFormedJsonThatReadsBackTheModel) {
  JsonEffect fx;
  // parse throws on malformed text, which fails the test before any field is compared.
  const nlohmann::json j = nlohmann::json::parse(describe(fx));
  EXPECT_EQ(j["name"], "Q\"uote\\Back");
  EXPECT_EQ(j["vendor"], "V\tT");
  EXPECT_EQ(j["uniqueId"].get<uint32_t>(), 0xFFFFFFFEu);
  EXPECT_EQ(j["version"], -3);
  // Has to be an ASSERT: j is const, and indexing a const JSON array past its end is undefined, so
  // the loop may run only when the sizes agree.
  ASSERT_EQ(j["params"].size(), 4u);
  for (size_t k = 0; k < fx.params.size(); ++k) {
    const ParamSpec& spec = fx.params[k];
    const nlohmann::json& p = j["params"][k];
    EXPECT_EQ(p["index"], k);
    EXPECT_EQ(p["id"], spec.id);
    EXPECT_EQ(p["name"], spec.name);
    EXPECT_EQ(p["unit"], spec.unit);
    EXPECT_EQ(p["choices"].get<std::vector<std::string>>(), spec.choices);
    // Nine significant digits give back every float bit for bit.
    EXPECT_EQ(static_cast<float>(p["min"].get<double>()), spec.min);
    EXPECT_EQ(static_cast<float>(p["max"].get<double>()), spec.max);
    EXPECT_EQ(static_cast<float>(p["default"].get<double>()), spec.defaultValue);
    EXPECT_EQ(static_cast<float>(p["skew"].get<double>()), spec.skew);
    EXPECT_EQ(p["log"], spec.logScale);
    EXPECT_EQ(p["decimals"], spec.decimals);
  }
  ASSERT_EQ(j["programs"].size(), 2u);
  EXPECT_EQ(j["programs"][0]["name"], "A \"B\"\tC");
  for (size_t i = 0; i < fx.programs[0].values.size(); ++i) {
    EXPECT_EQ(static_cast<float>(j["programs"][0]["values"][i].get<double>()),
              fx.programs[0].values[i]);
  }
}

// Every control byte and both escaped characters, in every string position.
TEST(Descriptor, EscapingOfAllControlBytes) {
  RecordingEffect fx;
  std::string all;
  for (int c = 1; c < 0x20; ++c) all.push_back(static_cast<char>(c));
  // The slash, 0x7F and the three UTF-8 bytes must come through unchanged; only the quote and the
  // backslash gain a backslash.
  all += "\"\\/\x7f\xE2\x82\xAC";
  ParamSpec spec = floatParam("x", 0, 1, 0);
  spec.name = all;
  // Appended separately because a zero byte inside the literal would have ended the text at that
  // point.
  spec.name.push_back('\0');  // a byte like any other
  fx.addParameter(spec);
  const std::string text = describe(fx);
  std::string expected = "\"name\":\"";
  char hex[8];
  for (int c = 1; c < 0x20; ++c) {
    std::snprintf(hex, sizeof hex, "\\u%04x", c);
    expected += hex;
  }
  expected += "\\\"\\\\/\x7f\xE2\x82\xAC\\u0000\"";
  EXPECT_NE(text.find(expected), std::string::npos) << text;
  EXPECT_EQ(nlohmann::json::parse(text)["params"][0]["name"], spec.name);
}

TEST(Descriptor, NumbersArePrintfNineDigits) {
  // Some literals are not representable and round first: 16777217 is stored as 16777216 and
  // 123456789 as 123456792. Negative zero keeps its sign and prints as -0.
  const float values[] = {0.0f,   -0.0f,        1.0f,     -12.0f,  380.0f,      1000.0f,
                          0.35f,  0.1f,         1e-5f,    -1e-5f,  1e10f,       3e38f,
                          1e-40f, 123456789.0f, 0.5f,     2500.0f, 16777217.0f, 1.17549435e-38f,
                          7e-3f,  INFINITY,     -INFINITY};
  RecordingEffect fx;
  fx.addParameter(floatParam("x", 0, 1, 0));
  for (float v : values) {
    const ProgramValue pair{0, v};
    // Leaves one program per pass, so the search below cannot match the value of an earlier pass.
    // The values go far beyond the parameter's 0..1 range and are expected back unclamped.
    fx.programs.clear();
    fx.addProgram("p", &pair, 1);
    const std::string text = describe(fx);
    char expected[64];
    // The brackets are part of the search text, so a number with extra or missing digits cannot
    // match.
    std::snprintf(expected, sizeof expected, "\"values\":[%.9g]", static_cast<double>(v));
    EXPECT_NE(text.find(expected), std::string::npos) << expected << " in " << text;
  }
}

TEST(Descriptor, RepeatedRequestsGiveTheSameText) {
  JsonEffect fx;
  char* first = nullptr;
  const int32_t length = fx.descriptorRequest(1, &first);
  // Copied before the second request, since first points into jsonText, which that request may
  // rewrite.
  const std::string copy(first, static_cast<size_t>(length));
  char* second = nullptr;
  EXPECT_EQ(fx.descriptorRequest(1, &second), length);
  EXPECT_EQ(std::string(second), copy);
  // Program values are the stored ones, not the current parameter values.
  fx.setParamPlain(0, 0.1f);
  EXPECT_EQ(describe(fx), copy);
}

TEST(Descriptor, TextDoesNotFollowTheProcessLocale) {
  JsonEffect fx;
  // Taken before the guard exists, as the reference. expectDecimalComma must then pass, because
  // without a decimal comma in force the comparisons below would prove nothing.
  const std::string inC = describe(fx);
  DecimalCommaLocale guard;
  ASSERT_NO_FATAL_FAILURE(expectDecimalComma(guard));
  EXPECT_EQ(describe(fx), inC);
  EXPECT_EQ(describe(fx), kJsonEffectText);
}

// Type 1 hands out the JSON, type 2 writes all values and type 3 reads them. A result of 0 means
// refused, and the final checks show that a refusal builds no text, requests no reset and calls no
// hook.
TEST(Descriptor, UnknownTypesAndNullDataAnswerZero) {
  JsonEffect fx;
  char* text = nullptr;
  EXPECT_EQ(fx.descriptorRequest(0, &text), 0);
  EXPECT_EQ(fx.descriptorRequest(4, &text), 0);
  EXPECT_EQ(fx.descriptorRequest(-1, &text), 0);
  EXPECT_EQ(text, nullptr);
  for (int32_t type : {1, 2, 3}) EXPECT_EQ(fx.descriptorRequest(type, nullptr), 0) << type;
  EXPECT_TRUE(fx.jsonText.empty());
  EXPECT_FALSE(fx.resetPending.load());
  EXPECT_TRUE(fx.hookCalls.empty());
}

// --- all values at once ---

class AllValues : public ::testing::Test {
 protected:
  void SetUp() override {
    fx.addParameter(floatParam("time", 20, 2500, 380, 1, true, 0));
    fx.addParameter(floatParam("repeats", 0, 100, 35));
    fx.addParameter(choiceParamOf(3));
  }
  // The request's data: a 32-bit count, then the floats.
  static std::vector<uint8_t> request(int32_t count, const std::vector<float>& values) {
    // The count is independent of the number of floats, so a test can send a wrong count. Three
    // values give 4 + 12 = 16 bytes.
    std::vector<uint8_t> data(4 + 4 * values.size());
    std::memcpy(data.data(), &count, 4);
    // An empty vector may return a null data pointer, which memcpy must not receive even for zero
    // bytes.
    if (!values.empty()) std::memcpy(data.data() + 4, values.data(), 4 * values.size());
    return data;
  }
  std::vector<float> readAll() {
    // One slot more than there are parameters, filled with -1, which lies outside all three
    // ranges. It must survive the read, or type 3 wrote too far.
    std::vector<float> out(static_cast<size_t>(fx.numParams()) + 1, -1.0f);
    EXPECT_EQ(fx.descriptorRequest(3, out.data()), fx.numParams());
    EXPECT_EQ(out.back(), -1.0f) << "type 3 wrote past the parameters";
    out.pop_back();
    return out;
  }
  RecordingEffect fx;
};

TEST_F(AllValues, ReadGivesThePlainValues) {
  const std::vector<float> values = readAll();
  // This value has passed through the logarithmic mapping and back, hence the tolerance; the other
  // two are expected exactly.
  EXPECT_NEAR(values[0], 380.0f, 1e-3f);
  EXPECT_EQ(values[1], 35.0f);
  EXPECT_EQ(values[2], 0.0f);
}

TEST_F(AllValues, WriteAppliesClampsAndRequestsAReset) {
  std::vector<uint8_t> data = request(3, {5000.0f, 42.0f, 1.4f});
  EXPECT_EQ(fx.descriptorRequest(2, data.data()), 3);
  EXPECT_EQ(fx.getParamNormalized(0), 1.0f);
  EXPECT_EQ(readAll(), (std::vector<float>{2500.0f, 42.0f, 1.0f}));
  // One hook call per parameter, in index order, with the value after clamping and rounding: 5000
  // arrives as 2500 and 1.4 as 1.
  EXPECT_EQ(fx.hookCalls, (std::vector<HookCall>{{0, 2500.0f}, {1, 42.0f}, {2, 1.0f}}));
  EXPECT_TRUE(fx.resetPending.load());
}

TEST_F(AllValues, WrongCountChangesNothing) {
  for (int32_t count : {4, 2, 0, -3}) {
    // Always four floats, so even a count of 4 is backed by real data and only the mismatch with
    // the three parameters can cause the refusal.
    std::vector<uint8_t> data = request(count, {100, 100, 2, 2});
    EXPECT_EQ(fx.descriptorRequest(2, data.data()), 0) << count;
  }
  EXPECT_EQ(fx.getParamPlain(1), 35.0f);
  EXPECT_TRUE(fx.hookCalls.empty());
  EXPECT_FALSE(fx.resetPending.load());
}

TEST_F(AllValues, NaNEntryKeepsThatParameter) {
  std::vector<uint8_t> data = request(3, {std::nanf(""), 75.0f, INFINITY});
  const float before = fx.getParamNormalized(0);
  // The result is still 3 although the NaN entry is skipped: it gets no hook call, while the
  // others are applied and infinity clamps to the last choice, 2.
  EXPECT_EQ(fx.descriptorRequest(2, data.data()), 3);
  EXPECT_EQ(fx.getParamNormalized(0), before);
  EXPECT_EQ(fx.getParamPlain(1), 75.0f);
  EXPECT_EQ(fx.getParamPlain(2), 2.0f);
  EXPECT_EQ(fx.hookCalls, (std::vector<HookCall>{{1, 75.0f}, {2, 2.0f}}));
  EXPECT_TRUE(fx.resetPending.load());
}

TEST_F(AllValues, UnalignedData) {
  // Starting one byte into the allocation puts the count and the floats on odd addresses, so
  // direct int32 or float access through a cast pointer would be misaligned. Both the write and
  // the read must cope.
  std::vector<uint8_t> storage(1 + 4 + 12);
  const std::vector<uint8_t> data = request(3, {100.0f, 10.0f, 2.0f});
  std::memcpy(storage.data() + 1, data.data(), data.size());
  EXPECT_EQ(fx.descriptorRequest(2, storage.data() + 1), 3);
  EXPECT_EQ(fx.getParamPlain(1), 10.0f);
  std::vector<uint8_t> out(1 + 12);
  EXPECT_EQ(fx.descriptorRequest(3, out.data() + 1), 3);
  float repeats;
  // Skips the offset byte and the float of parameter 0 to reach parameter 1.
  std::memcpy(&repeats, out.data() + 1 + 4, 4);
  EXPECT_EQ(repeats, 10.0f);
}

}  // namespace
}  // namespace kiv::test
