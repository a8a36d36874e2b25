// orvel9-render's command line: the options, their checks and --help.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace render {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// One --compare: a parameter and the texts the picture's rows set it to.
struct Comparison {
  std::string id;
  std::vector<std::string> texts;
};

struct Options {
  std::string plugin;
  std::string program;
  std::vector<std::pair<std::string, std::string>> sets;
  double tempo = 120.0;
  double rate = 48000.0;
  int32_t block = 512;
  double tail = -1.0;  // < 0: automatic
  bool list = false;
  std::string stateIn;
  std::string stateOut;
  std::string plot;
  std::string view = "envelope";
  std::string title;
  std::vector<Comparison> compare;
  std::string signal = "phrase";
  std::string demo;
  std::vector<std::string> files;
};

// Why the program stops: the exit status and a one-line reason.
struct Failure {
  int code;
  std::string message;
};

// Writes "orvel9-render: reason" and returns the status.
int fail(const Failure& f);

extern const char* const kHelp;

// False with the reason in `f`; `help` set for --help.
bool parseArgs(int argc, char** argv, Options& o, Failure& f, bool& help);

// A whole text as a finite number or a decimal integer; false otherwise.
bool parseDouble(const std::string& text, double& out);
bool parseInt(const std::string& text, long& out);

}  // namespace render
