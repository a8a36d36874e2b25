// Every model of the engine's list has its place in every table the tests
// and the factory keep by model: its formula in the frame-by-frame
// reference, its tone and low-cut case in the behaviour tests, its golden
// hashes, and a factory program that selects it. Each check walks the
// engine's own list (kModelCount, ModelTable) and, for a model left out,
// names the file to write or the table to add it to; a table entry whose
// name is no model of the list (a rename, a typing slip) fails as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/models.h"
#include "engine/orvel9.h"
#include "tests/engine/behaviour_cases.h"
#include "tests/engine/golden_tables.h"
#include "tests/engine/reference/reference.h"

namespace {

// Models that need no factory program of their own, each with the reason in
// a comment beside it. None today: every model has at least one.
constexpr std::array<const char*, 0> kWithoutFactoryProgram{};

int32_t numberOf(const char* name) {
  for (int32_t m = 0; m < kModelCount; ++m)
    if (std::strcmp(ModelTable[static_cast<size_t>(m)], name) == 0) return m;
  return -1;
}

// The file a model's reference formula goes in: its name in lower case,
// words joined by "_" ("Multi-Head": multi_head.cpp).
std::string referenceFileOf(const char* name) {
  std::string file = "tests/engine/reference/";
  for (const char* c = name; *c; ++c) {
    const bool letter = std::isalnum(static_cast<unsigned char>(*c)) != 0;
    if (letter)
      file += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    else if (file.back() != '_')
      file += '_';
  }
  return file + ".cpp";
}

TEST(ModelPlaces, EveryModelHasItsReferenceFormula) {
  for (int32_t m = 0; m < kModelCount; ++m) {
    const char* name = ModelTable[static_cast<size_t>(m)];
    EXPECT_NE(enginetest::reference::modelNamed(name), nullptr)
        << "\"" << name << "\" has no reference formula: write " << referenceFileOf(name)
        << " (its corners and frame, as the other models there) and list it in "
           "tests/engine/reference/common.cpp";
  }
  for (const enginetest::reference::Model* model : enginetest::reference::models()) {
    EXPECT_GE(numberOf(model->name), 0)
        << "the reference has a formula for \"" << model->name << "\", which is no model";
  }
}

// The comment a source file opens with, line by line.
std::vector<std::string> openingComment(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line) && line.rfind("//", 0) == 0) lines.push_back(line);
  return lines;
}

// The engine header that declares the model of that name (kName), or "".
std::string headerOf(const char* name) {
  const std::string declared = std::string("kName = \"") + name + "\";";
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(ORVEL9_SOURCE_DIR) + "/engine/models")) {
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    if (text.str().find(declared) != std::string::npos) return entry.path().string();
  }
  return "";
}

TEST(ModelPlaces, EveryModelHeaderOpensWithItsReferenceFormula) {
  for (int32_t m = 0; m < kModelCount; ++m) {
    const char* name = ModelTable[static_cast<size_t>(m)];
    const std::string header = headerOf(name);
    ASSERT_FALSE(header.empty()) << "no header under engine/models/ declares \"" << name << "\"";
    // The formula: the reference file's opening comment lines that are
    // indented as formulas ("//   ").
    std::vector<std::string> formula;
    for (const std::string& line :
         openingComment(std::string(ORVEL9_SOURCE_DIR) + "/" + referenceFileOf(name)))
      if (line.rfind("//   ", 0) == 0) formula.push_back(line);
    ASSERT_FALSE(formula.empty()) << referenceFileOf(name) << " opens with no formula";
    const std::vector<std::string> opening = openingComment(header);
    bool found = false;
    for (size_t at = 0; !found && at + formula.size() <= opening.size(); ++at) {
      found = std::equal(formula.begin(), formula.end(), opening.begin() + at);
    }
    EXPECT_TRUE(found) << header << " does not open with the formula of \"" << name << "\" as "
                       << referenceFileOf(name) << " states it:\n"
                       << formula.front();
  }
}

TEST(ModelPlaces, EveryModelHasAToneAndLowCutCase) {
  std::set<int32_t> covered;
  for (const enginetest::Loop& c : enginetest::toneAndLowCutLoops()) covered.insert(c.model);
  for (int32_t m = 0; m < kModelCount; ++m) {
    EXPECT_EQ(covered.count(m), 1u)
        << "\"" << ModelTable[static_cast<size_t>(m)]
        << "\" has no case in toneAndLowCutLoops (tests/engine/behaviour_cases.h): its corners "
           "at a setting that moves them, and the gain of its shaping at low level";
  }
  for (int32_t m : covered) EXPECT_TRUE(m >= 0 && m < kModelCount) << "a case for model " << m;
}

TEST(ModelPlaces, EveryModelHasItsGoldenHashes) {
  using enginetest::goldenOf;
  for (int32_t m = 0; m < kModelCount; ++m) {
    const char* name = ModelTable[static_cast<size_t>(m)];
    EXPECT_NE(goldenOf(enginetest::kGoldenRenders, name), nullptr)
        << "\"" << name << "\" has no entry in kGoldenRenders (tests/engine/golden_tables.h)";
    EXPECT_NE(goldenOf(enginetest::kGoldenSessions, name), nullptr)
        << "\"" << name << "\" has no entry in kGoldenSessions (tests/engine/golden_tables.h)";
  }
  auto noStrayEntries = [](const auto& table, const char* tableName) {
    for (const enginetest::GoldenEntry& e : table)
      EXPECT_GE(numberOf(e.model), 0) << tableName << " holds \"" << e.model << "\", no model";
  };
  noStrayEntries(enginetest::kGoldenRenders, "kGoldenRenders");
  noStrayEntries(enginetest::kGoldenSessions, "kGoldenSessions");
}

TEST(ModelPlaces, EveryModelIsInAFactoryProgramOrNamedWithoutOne) {
  const Orvel9 fx;
  std::set<int32_t> selected;
  for (const kiv::Program& p : fx.programs)
    selected.insert(static_cast<int32_t>(std::lround(p.values[kParamModel])));
  std::set<int32_t> exempt;
  for (const char* name : kWithoutFactoryProgram) {
    const int32_t m = numberOf(name);
    EXPECT_GE(m, 0) << "kWithoutFactoryProgram names \"" << name << "\", which is no model";
    EXPECT_EQ(selected.count(m), 0u)
        << "\"" << name << "\" has a factory program now: take it out of kWithoutFactoryProgram";
    exempt.insert(m);
  }
  for (int32_t m = 0; m < kModelCount; ++m) {
    EXPECT_TRUE(selected.count(m) == 1 || exempt.count(m) == 1)
        << "\"" << ModelTable[static_cast<size_t>(m)]
        << "\" is selected by no factory program: add one in engine/orvel9.cpp and its row in "
           "tests/engine/program_table.h, or name the model in kWithoutFactoryProgram with the "
           "reason";
  }
}

}  // namespace
