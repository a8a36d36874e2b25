// --list: the parameters, what they do, and the programs.
#pragma once

#include <vector>

#include "framework/plugin.h"
#include "render/fxfile.h"
#include "render/session.h"

namespace render {

// A bank's programs in the plug-in's plain values: each set on the
// instance in turn and read back.
std::vector<ProgramInfo> bankPrograms(host::Instance& plugin, const Descriptor& d,
                                      const std::vector<fx::Program>& bank);

// Prints the parameter table and the programs; with `described` (the
// built-in object, when it is the loaded plug-in) what each control does
// and what the controls that follow a choice do under each choice.
void printList(const Descriptor& d, const kiv::Plugin* described);

}  // namespace render
