// The plug-in object this tool was built with, made here without loading
// anything: what its controls do (the framework's parameter descriptions
// and per-choice notes), which the VST 2.4 interface has no way to ask.
#pragma once

#include <memory>

#include "framework/plugin.h"

namespace render {

// Null when the object cannot be made. [host thread]
std::unique_ptr<kiv::Plugin> makeBuiltInPlugin();

}  // namespace render
