// The settings orvel9-render gives the plug-in before it processes: a state
// file, a program, parameter texts; and the state it saves afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "render/fxfile.h"
#include "render/options.h"
#include "render/session.h"

namespace render {

// What --state-in and --program left selected: the program list of a
// parameter-list bank (the programs --program chooses from) and the program
// whose name a preset file written afterwards carries.
struct Selection {
  std::vector<fx::Program> bank;
  int32_t bankProgram = -1;  // index into `bank`, or -1 without a bank
  std::string programName;   // empty: ask the plug-in
};

// Applies --state-in, --program and --set, in that order, before the
// session starts processing, so the first block already runs with them as
// it does after loading a state. The state file is read and checked and
// every --program and --set resolved (a number outside a parameter's range
// refused) before anything is written to the plug-in.
bool applySettings(Session& session, const Descriptor& d, const Options& o, Selection& sel,
                   Failure& f);

// --state-out: a program file (.fxp), a bank file (.fxb) or the plug-in's
// own state, by the name's extension.
bool writeState(Session& session, const std::string& path, const Selection& sel, Failure& f);

// Current plain values through the all-values request.
std::vector<float> plainValues(host::Instance& plugin, size_t count);

}  // namespace render
