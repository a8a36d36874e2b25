// The echo's public face: its nine parameters and sixteen factory programs.
#include "engine/orvel9.h"

#include <string>
#include <vector>

#include "engine/models.h"
#include "engine/notes.h"

namespace {

struct FloatParam {
  const char* id;
  const char* name;
  const char* unit;
  float min;
  float max;
  float defaultValue;
  bool logScale;
  int32_t decimals;
};

// Registered after the three choice parameters, in this order.
constexpr FloatParam kFloatParams[] = {
    {"time", "Time", "ms", 20.0f, 2500.0f, 380.0f, true, 0},
    {"repeats", "Repeats", "%", 0.0f, 100.0f, 35.0f, false, 0},
    {"tweak", "Tweak", "%", 0.0f, 100.0f, 50.0f, false, 0},
    {"tweez", "Tweez", "%", 0.0f, 100.0f, 50.0f, false, 0},
    {"mix", "Mix", "%", 0.0f, 100.0f, 35.0f, false, 0},
    {"output", "Output", "dB", -12.0f, 6.0f, 0.0f, false, 1},
};

struct FactoryProgram {
  const char* name;
  int32_t count;
  kiv::ProgramValue pairs[8];  // (parameter index, plain value), in the order handed over
};

// Parameters a program does not name keep their defaults ("time" 380 ms in
// "Dotted Eighth" and "Ping Pong", everything but sync and division in
// "Tape Echo"). Every program syncs to the host tempo.
constexpr FactoryProgram kFactoryPrograms[] = {
    {"Tape Echo", 2, {{1, 1}, {2, 9}}},
    {"Tube Slap", 8, {{1, 1}, {2, 4}, {0, 0}, {3, 120}, {4, 18}, {5, 45}, {6, 60}, {7, 30}}},
    {"Space Heads", 8, {{1, 1}, {2, 10}, {0, 2}, {3, 520}, {4, 55}, {5, 75}, {6, 40}, {7, 40}}},
    {"Sweep Dream", 8, {{1, 1}, {2, 10}, {0, 3}, {3, 450}, {4, 50}, {5, 25}, {6, 45}, {7, 35}}},
    {"Warm Analog", 8, {{1, 1}, {2, 5}, {0, 4}, {3, 330}, {4, 40}, {5, 30}, {6, 35}, {7, 32}}},
    {"Chorus Echo", 8, {{1, 1}, {2, 9}, {0, 5}, {3, 400}, {4, 42}, {5, 30}, {6, 40}, {7, 35}}},
    {"Crunch Echo", 8, {{1, 1}, {2, 8}, {0, 6}, {3, 300}, {4, 45}, {5, 70}, {6, 30}, {7, 30}}},
    {"Clean Digital", 8, {{1, 1}, {2, 9}, {0, 7}, {3, 360}, {4, 30}, {5, 20}, {6, 85}, {7, 30}}},
    {"Dotted Eighth", 7, {{0, 7}, {1, 1}, {2, 9}, {4, 38}, {5, 25}, {6, 80}, {7, 30}}},
    {"Clean Chorus Echo",
     8,
     {{1, 1}, {2, 9}, {0, 8}, {3, 380}, {4, 40}, {5, 28}, {6, 38}, {7, 32}}},
    {"Dual Taps", 8, {{1, 1}, {2, 10}, {0, 9}, {3, 420}, {4, 40}, {5, 45}, {6, 90}, {7, 35}}},
    {"Ping Pong", 7, {{0, 10}, {1, 1}, {2, 10}, {4, 45}, {5, 100}, {6, 60}, {7, 32}}},
    {"Octave Up Echoes",
     8,
     {{1, 1}, {2, 10}, {0, 11}, {3, 500}, {4, 45}, {5, 100}, {6, 55}, {7, 35}}},
    {"Reverse Wash", 8, {{1, 1}, {2, 12}, {0, 12}, {3, 700}, {4, 35}, {5, 60}, {6, 15}, {7, 45}}},
    {"Ducked Echo", 8, {{1, 1}, {2, 9}, {0, 13}, {3, 400}, {4, 45}, {5, 75}, {6, 50}, {7, 40}}},
    {"Swell Echo", 8, {{1, 1}, {2, 10}, {0, 14}, {3, 480}, {4, 50}, {5, 50}, {6, 40}, {7, 45}}},
};

}  // namespace

bool checkParameterCount(const kiv::Plugin& plugin) {
  if (plugin.numParams() == kParamCount) return true;
  kiv::logWarning("ORVEL-9: parameter count mismatch");
  return false;
}

Orvel9::Orvel9() {
  // The identity a host shows and saves projects under.
  name = "ORVEL-9";
  vendor = "KAROS77";
  uniqueId = 0x576E346B;  // 'Wn4k'
  // process writes every frame of both outputs on every path, so the
  // driver need not clear them first.
  outputsFilled = 2;
  // The output level is applied inside process; the base outputGain's 1.0
  // stands.
  outputGainIsOne = true;
  // The other base defaults and the engine's initial state are set by the
  // member initializers; what remains is the registration.
  std::vector<std::string> models(ModelTable.begin(), ModelTable.end());
  addParameter(kiv::makeChoiceParam("model", "Model", models, kModelTapeEcho));

  std::vector<std::string> sync = {"Off", "On"};
  addParameter(kiv::makeChoiceParam("sync", "Sync", sync, 1));

  std::vector<std::string> divisions;
  divisions.reserve(DivisionTable.size());
  for (const Division& division : DivisionTable) divisions.emplace_back(division.name);
  addParameter(kiv::makeChoiceParam("div", "Division", divisions, 7));

  for (const FloatParam& p : kFloatParams) {
    kiv::ParamSpec spec;
    spec.id = p.id;
    spec.name = p.name;
    spec.unit = p.unit;
    spec.min = p.min;
    spec.max = p.max;
    spec.defaultValue = p.defaultValue;
    spec.skew = 1.0f;
    spec.logScale = p.logScale;
    spec.decimals = p.decimals;
    addParameter(spec);
  }

  checkParameterCount(*this);

  // The texts hosts show beside the controls; Tweak and Tweez mean
  // something else on every model.
  for (size_t k = 0; k < params.size() && k < kParamDescriptions.size(); ++k) {
    params[k].description = kParamDescriptions[k];
  }
  if (params.size() == static_cast<size_t>(kParamCount)) {
    for (const int32_t k : {kParamTweak, kParamTweez}) {
      kiv::ParamSpec& spec = params[static_cast<size_t>(k)];
      spec.notesFor = kParamModel;
      for (const ModelNote& note : kModelNotes) {
        spec.notes.emplace_back(k == kParamTweak ? note.tweak : note.tweez);
      }
    }
  }

  for (const FactoryProgram& program : kFactoryPrograms) {
    addProgram(program.name, program.pairs, static_cast<size_t>(program.count));
  }
}

// The voices are members, destroyed after this body in reverse order: the
// right voice first, and within a voice the models' own states (their
// buffers), then delayLine; the base part last.
Orvel9::~Orvel9() = default;
